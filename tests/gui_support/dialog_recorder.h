#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/utils/errors.h"

namespace zuvek::test {

struct RecordedDialog {
    std::string kind;  // "error", "info", "question", "open_file" or "folder"
    QString title;
    QString message;  // for choosers: the filter, or empty

    bool operator==(const RecordedDialog&) const = default;
};
void PrintTo(const RecordedDialog& dialog, std::ostream* out);

// Replaces the modal boxes and file choosers for its lifetime. Records every call and answers
// questions and choosers from queues; a call with nothing queued fails the test and answers
// "No" or "cancelled".
class DialogRecorder {
  public:
    DialogRecorder();
    ~DialogRecorder();
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    std::vector<RecordedDialog> dialogs() const;
    std::size_t count() const;

    void queue_answer(bool yes);
    void queue_file_choice(const QString& path);  // empty: the user cancels
    void queue_folder_choice(const QString& path);
    // Called on the UI thread as each dialog comes up, to look at the screen behind it.
    void on_dialog(std::function<void(const RecordedDialog&)> observer);

  private:
    struct Recorder;
    std::shared_ptr<Recorder> recorder_;
};

}  // namespace zuvek::test
