#include "app/components/form.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/components/button.h"
#include "app/launcher.h"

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

QLineEdit* add_entry(Launcher& app, const char* name, QLineEdit* field, int space_above,
                     int space_below) {
    field->setObjectName(name);
    app.add_to_screen(field, space_above, space_below);
    return field;
}

}  // namespace zuvek::form
