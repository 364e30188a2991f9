#include "app/utils/screen_loader.h"

#include "app/components/container.h"
#include "app/utils/errors.h"

namespace zuvek::screen_loader {

void post_failure(UiPoster& ui, const QPointer<QWidget>& body,
                  const QPointer<QLabel>& loading_label, const Failure& failure,
                  const QString& failure_text) {
    post_to(ui, loading_label, [how = failure.label](QLabel& label) {
        if (how == Failure::Label::hide)
            label.hide();
        else
            delete &label;
    });
    auto show = [title = failure.title,
                 text = failure.fixed_text.isEmpty() ? failure_text : failure.fixed_text] {
        errors::show_error(title, text);
    };
    if (failure.dialog == Failure::Dialog::always)
        ui.post(show);
    else
        post_to(ui, body, [show](QWidget&) { show(); });
    if (!failure.body_message.isEmpty()) {
        post_to(ui, body, [message = failure.body_message](QWidget& shown) {
            container::add_message(&shown, message);
        });
    }
}

}  // namespace zuvek::screen_loader
