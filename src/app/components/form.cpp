#include "app/components/form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/components/button.h"
#include "app/components/label.h"
#include "app/launcher.h"
#include "app/styles.h"

namespace zuvek::form {

QPushButton* add_button(Launcher& app, const char* name, const QString& text,
                        std::function<void(QPushButton*)> action, int space_around) {
    QPushButton* added = button::create(&app, text, {});
    added->setObjectName(name);
    QObject::connect(added, &QPushButton::clicked, added,
                     [added, action = std::move(action)] { action(added); });
    app.add_to_screen(added, space_around, space_around);
    return added;
}

QLabel* add_caption(Launcher& app, const QString& text, int space_below) {
    QLabel* caption = label::create(&app, text, Styles::FG, Styles::FONT);
    app.add_to_screen(caption, 0, space_below);
    return caption;
}

QLineEdit* add_entry(Launcher& app, const char* name, QLineEdit* field, int space_above,
                     int space_below, QLabel* caption) {
    field->setObjectName(name);
    app.add_to_screen(field, space_above, space_below);
    if (caption)
        label::set_caption_of(caption, field);
    return field;
}

}  // namespace zuvek::form
