#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <optional>
#include <utility>

#include "app/launcher.h"
#include "app/post_to.h"
#include "core/ui_poster.h"
#include "core/worker.h"

// A data screen's load: its data fetched on a worker, then drawn into the screen's body, or the
// failure shown.
namespace zuvek::screen_loader {

// What a screen shows when its data cannot be had. The steps are posted in this order: the
// loading label goes, the dialog, then a message at the top of the body.
struct Failure {
    enum class Label { hide, remove };
    enum class Dialog { while_body_exists, always };
    Label label;
    QString title;
    Dialog dialog;
    // The dialog's text instead of the failure's own, when not empty.
    QString fixed_text = {};
    // Left in the body after the dialog, when not empty.
    QString body_message = {};
};

// Worker. Posts the steps of `failure` with `failure_text`, the failure's own text.
void post_failure(UiPoster& ui, const QPointer<QWidget>& body,
                  const QPointer<QLabel>& loading_label, const Failure& failure,
                  const QString& failure_text);

// UI thread. Starts a worker that calls `load()`. Its result is handed to
// `draw(app, body, loading_label, result)` on the UI thread while `body` still exists (the label
// may be gone by then, and is then null); a failure posts the steps of `failure`.
template <class Body, class Load, class Draw>
void load_threaded(Launcher& app, Body* body, QLabel* loading_label, Load load, Draw draw,
                   Failure failure) {
    start_worker([app = &app, ui = app.ui_poster(), body = QPointer<Body>(body),
                  any_body = QPointer<QWidget>(body), label = QPointer<QLabel>(loading_label),
                  load = std::move(load), draw = std::move(draw), failure = std::move(failure)] {
        std::optional<decltype(load())> data;
        try {
            data.emplace(load());
        } catch (const std::exception& e) {
            post_failure(*ui, any_body, label, failure, QString::fromUtf8(e.what()));
            return;
        }
        post_to(*ui, body, [app, label, draw, data = std::move(*data)](Body& shown) {
            draw(*app, &shown, label.data(), data);
        });
    });
}

}  // namespace zuvek::screen_loader
