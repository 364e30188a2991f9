#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QValidator>
#include <functional>
#include <optional>
#include <utility>

#include "app/components/button.h"
#include "app/components/container.h"
#include "app/components/entry.h"
#include "app/components/label.h"
#include "app/components/navbar.h"
#include "app/launcher.h"
#include "app/screens/submissions.h"
#include "app/styles.h"
#include "app/utils/errors.h"
#include "app/utils/submissions_manager.h"

// The game submission form: a new game, or a new version of a published one.
namespace zuvek::screens::submissions {
namespace {

using submissions_manager::EditData;

constexpr const char* DEFAULT_VERSION = "1.0";
constexpr FontStyle FONT_LABEL{"Arial", 12, true};
constexpr FontStyle FONT_FREE_FLAG{"Arial", 11, true};
constexpr int DESCRIPTION_LINES = 5;
constexpr int PRICE_WIDTH_CHARS = 15;

void stretch_across(QWidget* widget) {
    widget->setMinimumWidth(0);
    widget->setMaximumWidth(QWIDGETSIZE_MAX);
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Paints a widget's background on focus in and out, while `active` holds.
class FocusColours : public QObject {
  public:
    using Paint = std::function<void(const QString& background)>;
    FocusColours(QWidget* widget, Paint paint, std::function<bool()> active = {})
        : QObject(widget), paint_(std::move(paint)), active_(std::move(active)) {
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const bool focus_in = event->type() == QEvent::FocusIn;
        if ((focus_in || event->type() == QEvent::FocusOut) && (!active_ || active_()))
            paint_(focus_in ? entry::ACTIVE_BG : Styles::BTN);
        return false;
    }

  private:
    Paint paint_;
    std::function<bool()> active_;
};

// Refuses every edit that would leave the price entry with text it may not hold.
class PriceValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        return validate_price_input(input) ? Acceptable : Invalid;
    }

  private:
    static bool validate_price_input(const QString& text) {
        return submissions_manager::is_acceptable_price_text(text);
    }
};

// Cuts the description to its limit whenever a key is released in it.
class DescriptionLimit : public QObject {
  public:
    explicit DescriptionLimit(QPlainTextEdit* box) : QObject(box), box_(box) {
        box->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease)
            check_desc_limit();
        return false;
    }

  private:
    void check_desc_limit() {
        const QString text = box_->toPlainText();
        if (submissions_manager::character_count(text) <= submissions_manager::DESCRIPTION_LIMIT)
            return;
        const auto kept =
            submissions_manager::first_characters(text, submissions_manager::DESCRIPTION_LIMIT);
        QTextCursor cursor(box_->document());
        cursor.setPosition(static_cast<int>(kept.size()));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }

    QPlainTextEdit* box_;
};

void set_box_background(QPlainTextEdit* box, const QString& background) {
    box->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: %1; color: %2;"
                                      " border: none; padding: 5px 10px; }")
                           .arg(background, Styles::FG));
}

void toggle_price(QLineEdit* price_w, bool is_free) {
    price_w->setEnabled(!is_free);
    entry::set_background(price_w, is_free ? "#4CAF50" : Styles::BTN);
    entry::set_text_color(price_w, is_free ? "white" : Styles::FG);
    if (!is_free)
        price_w->setFocus();
}

void choose_path(QLabel* label_widget, const QString& title, const errors::FileFilter& filter) {
    const QString path = errors::choose_open_file(title, filter);
    if (path.isEmpty())
        return;
    label_widget->setText(path);
    label::set_color(label_widget, Styles::FG);
}

class FormBuilder {
  public:
    explicit FormBuilder(QVBoxLayout* layout) : layout_(layout), parent_(layout->parentWidget()) {}

    void heading(const QString& text) {
        layout_->addWidget(label::create(parent_, text, Styles::ACCENT, Styles::FONT_BIG), 0,
                           Qt::AlignHCenter);
        layout_->addSpacing(20);
    }

    // The caption of the field or chooser that comes next.
    void caption(const QString& text, int space_above = 0) {
        caption_ = label::create(parent_, text, Styles::FG, FONT_LABEL);
        caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout_->addSpacing(space_above);
        layout_->addWidget(caption_);
    }

    QLineEdit* wide_entry(const char* name, const QString& text, int space_below) {
        QLineEdit* field = entry::create(parent_, 1);
        field->setObjectName(name);
        label::set_caption_of(caption_, field);
        field->setText(text);
        stretch_across(field);
        layout_->addWidget(field);
        layout_->addSpacing(space_below);
        return field;
    }

    QPlainTextEdit* description_box(const QString& text) {
        auto* box = new QPlainTextEdit(parent_);
        box->setObjectName("description_box");
        box->setFont(Styles::FONT.qfont());
        box->setFrameShape(QFrame::NoFrame);
        // A word longer than a line breaks too: the box never scrolls sideways.
        box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->setPlainText(text);
        // Tab leaves the box for the next field, as in the entries, instead of being typed.
        box->setTabChangesFocus(true);
        label::set_caption_of(caption_, box);
        set_box_background(box, Styles::BTN);
        const int text_height = box->fontMetrics().lineSpacing() * DESCRIPTION_LINES +
                                2 * static_cast<int>(box->document()->documentMargin());
        box->setFixedHeight(text_height + 2 * 5);
        new FocusColours(box,
                         [box](const QString& background) { set_box_background(box, background); });
        new DescriptionLimit(box);
        layout_->addWidget(box);
        layout_->addSpacing(5);
        return box;
    }

    void hint(const QString& text, int space_below) {
        layout_->addWidget(label::create(parent_, text, "#AAAAAA", Styles::FONT_SMALL), 0,
                           Qt::AlignHCenter);
        layout_->addSpacing(space_below);
    }

    // The price entry and the "Бесплатно" box beside it.
    std::pair<QLineEdit*, QCheckBox*> price_row(const QString& price_text, bool is_free) {
        auto* row_widget = new QWidget(parent_);
        auto* row = new QHBoxLayout(row_widget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        QLineEdit* price_w = entry::create(row_widget, PRICE_WIDTH_CHARS);
        price_w->setObjectName("price_entry");
        price_w->setText(price_text);
        price_w->setValidator(new PriceValidator(price_w));
        label::set_caption_of(caption_, price_w);
        auto* is_free_var = new QCheckBox("Бесплатно", row_widget);
        is_free_var->setObjectName("free_checkbox");
        is_free_var->setFont(FONT_FREE_FLAG.qfont());
        QPalette colours = is_free_var->palette();
        colours.setColor(QPalette::WindowText, QColor(Styles::FG));
        colours.setColor(QPalette::Window, QColor(Styles::BG));
        colours.setColor(QPalette::Base, QColor(Styles::BTN));
        colours.setColor(QPalette::Text, QColor(Styles::FG));
        is_free_var->setPalette(colours);
        // Framed while focused like the buttons; the frame takes the place of the padding.
        is_free_var->setStyleSheet(
            QStringLiteral(
                "QCheckBox { padding: %1px; }"
                "QCheckBox:focus { border: %1px solid %2; padding: 0px; outline: none; }")
                .arg(QString::number(button::FOCUS_FRAME_WIDTH), Styles::FOCUS));
        is_free_var->setChecked(is_free);
        new FocusColours(
            price_w,
            [price_w](const QString& background) { entry::set_background(price_w, background); },
            [is_free_var] { return !is_free_var->isChecked(); });
        QObject::connect(is_free_var, &QCheckBox::toggled, price_w,
                         [price_w](bool checked) { toggle_price(price_w, checked); });
        if (is_free)
            toggle_price(price_w, true);
        row->addWidget(price_w);
        row->addSpacing(15);
        row->addWidget(is_free_var);
        row->addSpacing(15);
        row->addStretch();
        layout_->addWidget(row_widget);
        layout_->addSpacing(15);
        return {price_w, is_free_var};
    }

    struct PathRow {
        const char* label_name;
        QString placeholder;
        const char* button_name;
        QString button_text;
        void (*choose)(QLabel*);
        int space_below;
    };

    // A path label filling the row, and its chooser button at the right.
    QLabel* path_row(const PathRow& parts) {
        auto* row_widget = new QWidget(parent_);
        auto* row = new QHBoxLayout(row_widget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        QLabel* path_label = label::create(row_widget, parts.placeholder, Styles::PLACEHOLDER,
                                           Styles::FONT_SMALL, Styles::BTN);
        path_label->setObjectName(parts.label_name);
        path_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        path_label->setContentsMargins(10, 5, 10, 5);
        // A long path must not widen the window.
        path_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(path_label, 1);
        QPushButton* chooser =
            button::create(row_widget, parts.button_text,
                           [choose = parts.choose, path_label] { choose(path_label); });
        chooser->setObjectName(parts.button_name);
        // The button's own text says what it does, its caption what it chooses.
        chooser->setAccessibleDescription(caption_->text());
        row->addWidget(chooser);
        layout_->addWidget(row_widget);
        layout_->addSpacing(parts.space_below);
        return path_label;
    }

    QPushButton* submit_button() {
        QPushButton* submit_btn = button::create(parent_, submissions_manager::SUBMIT_TEXT, {});
        submit_btn->setObjectName("submit_button");
        layout_->addSpacing(10);
        layout_->addWidget(submit_btn, 0, Qt::AlignHCenter);
        layout_->addSpacing(10);
        layout_->addStretch();
        return submit_btn;
    }

  private:
    QVBoxLayout* layout_;
    QWidget* parent_;
    QLabel* caption_ = nullptr;
};

QString price_text_of(const std::optional<EditData>& edit_data) {
    if (!edit_data || !edit_data->price || *edit_data->price <= 0)
        return {};
    return QString::number(*edit_data->price);
}

}  // namespace

void render_form(Launcher& app, const std::optional<EditData>& edit_data) {
    const QString heading = edit_data ? "Редактирование игры" : "Предложить игру";
    app.clear(heading);
    navbar::render(app, true);
    FormBuilder form(qobject_cast<QVBoxLayout*>(container::add(app, "form_content")->layout()));

    form.heading(heading);
    form.caption("Версия игры (напр. 1.1):");
    QLineEdit* version_w = form.wide_entry(
        "version_entry",
        edit_data ? submissions_manager::propose_next_version(edit_data->version) : DEFAULT_VERSION,
        15);
    form.caption("Название игры:");
    QLineEdit* title_w =
        form.wide_entry("title_entry", edit_data ? edit_data->title : QString(), 15);
    new FocusColours(title_w, [title_w](const QString& background) {
        entry::set_background(title_w, background);
    });
    form.caption("Описание (макс. 500 символов):");
    QPlainTextEdit* desc_w = form.description_box(edit_data ? edit_data->description : QString());
    form.hint("* Максимальная длина: 500 символов", 15);

    form.caption("Цена (руб) до 999999:");
    const bool is_free = edit_data && edit_data->price == 0;
    auto [price_w, is_free_var] = form.price_row(price_text_of(edit_data), is_free);

    form.caption("Обложка игры:", 5);
    QLabel* cover_w = form.path_row({"cover_path_label", submissions_manager::NO_COVER_TEXT,
                                     "choose_cover_button", "Загрузить новую", choose_cover, 10});
    form.caption("Файл игры:");
    QLabel* path_w = form.path_row({"file_path_label", submissions_manager::NO_FILE_TEXT,
                                    "choose_file_button", "Выбрать файл", choose_file, 15});
    QPushButton* submit_btn = form.submit_button();

    const submissions_manager::FormWidgets widgets{title_w, desc_w,      price_w,   path_w,
                                                   cover_w, is_free_var, version_w, submit_btn};
    const std::optional<long long> game_id =
        edit_data ? std::optional(edit_data->game_id) : std::nullopt;
    QObject::connect(submit_btn, &QPushButton::clicked, submit_btn,
                     [widgets, &app, game_id, edit_data] {
                         submissions_manager::handle_game_submit(widgets, app, game_id,
                                                                 render_dashboard, edit_data);
                     });
}

void choose_cover(QLabel* label_widget) {
    choose_path(label_widget, "Выберите обложку", {"Изображения", {"*.png", "*.jpg", "*.jpeg"}});
}

void choose_file(QLabel* label_widget) {
    choose_path(label_widget, "Выберите файл игры", {"Игровые файлы", {"*.zip", "*.exe"}});
}

}  // namespace zuvek::screens::submissions
