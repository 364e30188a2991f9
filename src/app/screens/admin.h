#pragma once

#include <QPointer>
#include <QString>
#include <vector>

#include "core/records.h"

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace zuvek {
class Launcher;
}

// The moderation panel for administrators: pending submissions to download, approve or reject.
namespace zuvek::screens::admin {

using api::SubmissionRecord;

void render(Launcher& app);

// UI thread, while `body` still exists: replaces `loading_lbl` with one row per submission.
void draw_submissions(Launcher& app, QFrame* body, QLabel* loading_lbl,
                      const std::vector<SubmissionRecord>& submissions_list);
void submission_row(QWidget* parent, const SubmissionRecord& sub, Launcher& app);

// A row's download, approve and reject buttons, disabled and enabled together.
using ButtonsList = std::vector<QPointer<QPushButton>>;
void on_approve(long long submission_id, Launcher& app, const ButtonsList& action_buttons);
void on_reject(long long submission_id, Launcher& app, const ButtonsList& action_buttons);
void on_download(long long submission_id, Launcher& app_instance);

// The row's date line: a text's first 16 characters with "T" turned into a space, a number of
// seconds since 1970 as local "yyyy-MM-dd HH:mm", else "Нет даты".
QString date_text(const SubmissionRecord& sub);
// "12.50 MB" from `file_size_mb`, "Неизвестно" without a number there.
QString size_text(const SubmissionRecord& sub);

}  // namespace zuvek::screens::admin
