#pragma once

#include <optional>
#include <vector>

#include "app/utils/submissions_manager.h"
#include "core/records.h"

class QLabel;
class QScrollArea;
class QWheelEvent;
class QWidget;

namespace zuvek {
class Launcher;
}

// The developer dashboard (dashboard.cpp) and the game submission form (submission_form.cpp).
namespace zuvek::screens::submissions {

// The route's entry: the dashboard.
void render(Launcher& app);

// The dashboard: the top bar, then the developer's published games and pending submissions,
// loaded on a worker.
void render_dashboard(Launcher& app);
// UI thread, while `container` still exists: replaces `loading_lbl` with the two lists.
void draw_dashboard(Launcher& app, QWidget* container, QLabel* loading_lbl,
                    const std::vector<api::GameRecord>& live_games,
                    const std::vector<api::SubmissionRecord>& pending_subs);
// One scroll unit (a tenth of the visible height) down for a wheel turned toward the user, up
// for one turned away.
void _on_mousewheel(const QWheelEvent& event, QScrollArea* canvas);

// The submission form: empty for a new game, filled from `edit_data` for a new version.
void render_form(Launcher& app,
                 const std::optional<submissions_manager::EditData>& edit_data = std::nullopt);

// The file choosers: a chosen file's full path becomes the label's text, shown in FG.
void choose_cover(QLabel* label_widget);
void choose_file(QLabel* label_widget);

}  // namespace zuvek::screens::submissions
