#include "gui_support/dialog_recorder.h"

#include <gtest/gtest.h>

#include <mutex>

namespace zuvek::test {

void PrintTo(const RecordedDialog& dialog, std::ostream* out) {
    *out << dialog.kind << " \"" << dialog.title.toStdString() << "\": \""
         << dialog.message.toStdString() << "\"";
}

struct DialogRecorder::Recorder : errors::DialogHandler {
    void show_error(const QString& title, const QString& message) override {
        record("error", title, message);
    }
    void show_info(const QString& title, const QString& message) override {
        record("info", title, message);
    }
    bool ask_yes_no(const QString& title, const QString& message) override {
        record("question", title, message);
        return take(answers, false, "question", title);
    }
    QString choose_open_file(const QString& title, const errors::FileFilter& filter) override {
        record("open_file", title, filter.name + " (" + filter.patterns.join(' ') + ")");
        return take(file_choices, QString(), "file chooser", title);
    }
    QString choose_folder(const QString& title) override {
        record("folder", title, {});
        return take(folder_choices, QString(), "folder chooser", title);
    }

    void record(std::string kind, const QString& title, const QString& message) {
        const RecordedDialog dialog{std::move(kind), title, message};
        std::function<void(const RecordedDialog&)> notify;
        {
            std::lock_guard lock(mutex);
            dialogs.push_back(dialog);
            notify = observer;
        }
        if (notify)
            notify(dialog);
    }

    template <typename T>
    T take(std::deque<T>& queue, T fallback, const char* what, const QString& title) {
        std::lock_guard lock(mutex);
        if (queue.empty()) {
            ADD_FAILURE() << "unexpected " << what << " \"" << title.toStdString() << "\"";
            return fallback;
        }
        T answer = std::move(queue.front());
        queue.pop_front();
        return answer;
    }

    mutable std::mutex mutex;
    std::vector<RecordedDialog> dialogs;
    std::deque<bool> answers;
    std::deque<QString> file_choices;
    std::deque<QString> folder_choices;
    std::function<void(const RecordedDialog&)> observer;
};

DialogRecorder::DialogRecorder() : recorder_(std::make_shared<Recorder>()) {
    errors::set_dialog_handler(recorder_);
}

DialogRecorder::~DialogRecorder() {
    errors::set_dialog_handler(nullptr);
}

std::vector<RecordedDialog> DialogRecorder::dialogs() const {
    std::lock_guard lock(recorder_->mutex);
    return recorder_->dialogs;
}

std::size_t DialogRecorder::count() const {
    std::lock_guard lock(recorder_->mutex);
    return recorder_->dialogs.size();
}

void DialogRecorder::queue_answer(bool yes) {
    std::lock_guard lock(recorder_->mutex);
    recorder_->answers.push_back(yes);
}

void DialogRecorder::queue_file_choice(const QString& path) {
    std::lock_guard lock(recorder_->mutex);
    recorder_->file_choices.push_back(path);
}

void DialogRecorder::queue_folder_choice(const QString& path) {
    std::lock_guard lock(recorder_->mutex);
    recorder_->folder_choices.push_back(path);
}

void DialogRecorder::on_dialog(std::function<void(const RecordedDialog&)> observer) {
    std::lock_guard lock(recorder_->mutex);
    recorder_->observer = std::move(observer);
}

}  // namespace zuvek::test
