/*
 * Builds the console's middle page: three tabs for the stand table, the order flow and the news
 * text, and a column of tool buttons that jump straight to each tab by its index. Each tab is
 * filled from a model in ConsoleParts and refreshed from that model's changed signal, so the
 * widgets keep nothing beyond what the model last gave them. The news tab also carries two buttons
 * that run the commands for opening and reloading the news file.
 */
#include "console/intermediate_page.h"

#include "console/console_parts.h"
#include "console/widget_style.h"
#include "info/news.h"
#include "orders/stand_table.h"
#include "push/order_flow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace taxi {

namespace {

// A list that shows the model's lines as they stand, refilled whenever the model changes.
template <typename Model>
QListWidget* listOf(const QString& name, Model& model, QStringList (*linesOf)(const Model&),
                    QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    // The model is captured by reference, so it must outlive the list; the list is the
    // connection's context object, so the connection ends when the list is destroyed.
    const auto refill = [list, &model, linesOf] {
        list->clear();
        list->addItems(linesOf(model));
    };
    QObject::connect(&model, &Model::changed, list, refill);
    // The first fill happens at once, since changed reports only later changes.
    refill();
    return list;
}

// A push button whose long caption wraps over as many lines as the button's width needs; the button is
// as tall as those lines, so none of them is cut off.
class WrappedButton : public QPushButton {
public:
    WrappedButton(const QString& text, QWidget* parent) : QPushButton(parent) {
        auto* caption = new QLabel(text, this);
        caption->setWordWrap(true);
        caption->setAlignment(Qt::AlignCenter);
        // The label lies over the button's face; letting mouse events pass through keeps clicks,
        // hover and press on the button itself.
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(this);
        layout->addWidget(caption);
        setAccessibleName(text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Never below 64 pixels, even for a one-line caption; otherwise as tall as the wrapped
        // label needs at this width, layout margins included.
        return std::max(kMinimumHeight, layout()->totalHeightForWidth(width));
    }
    QSize sizeHint() const override {
        // The width is taken from QPushButton unchanged; only the height follows the wrapped
        // caption at that width.
        const int width = QPushButton::sizeHint().width();
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        // The minimum width stays the button's own, so a narrow column makes the caption wrap onto
        // more lines instead of forcing the button wider.
        return {QPushButton::minimumSizeHint().width(), kMinimumHeight};
    }

private:
    static constexpr int kMinimumHeight = 64;
};

} // namespace

IntermediatePage::IntermediatePage(const ConsoleParts& parts, QWidget* parent)
    : QWidget(parent), m_pages(new QTabWidget(this)) {
    m_pages->setObjectName(QStringLiteral("PageControl2"));
    m_pages->addTab(standsPage(parts), kStandsCaption);
    m_pages->addTab(flowPage(parts), kFlowCaption);
    m_pages->addTab(newsPage(parts), kNewsCaption);

    struct PageButton {
        QString name;
        QStyle::StandardPixmap glyph;
        QString hint;
    };
    // Entry order must match the order of addTab above: the loop uses each entry's position as the
    // index of the tab to show.
    const PageButton pageButtons[] = {
        {QStringLiteral("SpeedButton4"), QStyle::SP_FileDialogListView, kStandsCaption.trimmed()},
        {QStringLiteral("SpeedButton5"), QStyle::SP_FileDialogDetailedView, kFlowCaption.trimmed()},
        {QStringLiteral("SpeedButton6"), QStyle::SP_FileDialogInfoView, QStringLiteral("Закладка новин")},
    };
    auto* buttons = new QVBoxLayout;
    // The bound 3 is the number of entries in pageButtons and of tabs; adding a tab means adding
    // an entry and raising this bound.
    for (int page = 0; page < 3; ++page) {
        auto* button = new QToolButton(this);
        button->setObjectName(pageButtons[page].name);
        button->setIcon(style()->standardIcon(pageButtons[page].glyph));
        button->setIconSize(QSize(32, 32));
        button->setToolTip(pageButtons[page].hint);
        // page is captured by value, so each button keeps its own index after the loop moves on.
        connect(button, &QToolButton::clicked, m_pages, [this, page] { m_pages->setCurrentIndex(page); });
        buttons->addWidget(button);
    }
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_pages, 1);
}

QWidget* IntermediatePage::standsPage(const ConsoleParts& parts) {
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(listOf<StandTable>(
        QStringLiteral("ListBox1"), parts.models.stands,
        [](const StandTable& stands) { return stands.entries(); }, page));
    return page;
}

QWidget* IntermediatePage::flowPage(const ConsoleParts& parts) {
    auto* page = new QWidget(m_pages);
    OrderFlow& flow = parts.models.orderFlow;
    auto* count = makeLabel(QStringLiteral("0"), QStringLiteral("Label39"), page);
    setTextColour(count, Qt::blue);
    auto* freeRides = makeLabel(QStringLiteral("0"), QStringLiteral("Label40"), page);
    setTextColour(freeRides, Qt::red);
    // Both counts are read fresh from the model and refreshed together on any change of the flow.
    const auto showCounts = [count, freeRides, &flow] {
        count->setText(QString::number(flow.count()));
        freeRides->setText(QString::number(flow.freeRideCount()));
    };
    connect(&flow, &OrderFlow::changed, page, showCounts);
    showCounts();

    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("Кількість замовлень :"), page));
    header->addWidget(count);
    header->addSpacing(24);
    header->addWidget(new QLabel(QStringLiteral("Кількість ювілейок :"), page));
    header->addWidget(freeRides);
    header->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(header);
    layout->addWidget(listOf<OrderFlow>(
        QStringLiteral("ListBox4"), flow, [](const OrderFlow& f) { return f.lines(); }, page));
    return page;
}

QWidget* IntermediatePage::newsPage(const ConsoleParts& parts) {
    auto* page = new QWidget(m_pages);
    NewsText& news = parts.models.news;
    auto* memo = new QPlainTextEdit(page);
    memo->setObjectName(QStringLiteral("Memo3"));
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The whole text is replaced on each change, one model line per line of the memo.
    const auto showNews = [memo, &news] {
        memo->setPlainText(news.lines().join(QLatin1Char('\n')));
    };
    connect(&news, &NewsText::changed, memo, showNews);
    showNews();

    auto* open = new WrappedButton(
        QStringLiteral("ВІДКРИТИ  ФАЙЛ  НОВИН  (після збереження змін новин обновіть данні новин)"), page);
    open->setObjectName(QStringLiteral("openNewsButton"));
    // The commands are connected as plain callables with page as context, so they are no longer
    // called once the page is gone.
    connect(open, &QPushButton::clicked, page, parts.commands.openNewsFile);
    auto* reload = new WrappedButton(QStringLiteral("ОБНОВИТИ  ДАНІ  НОВИН"), page);
    reload->setObjectName(QStringLiteral("reloadNewsButton"));
    connect(reload, &QPushButton::clicked, page, parts.commands.reloadNews);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(open);
    buttons->addWidget(reload);
    buttons->addStretch();
    auto* buttonColumn = new QWidget(page);
    buttonColumn->setLayout(buttons);
    // This fixed width is what the wrapped buttons wrap against: their captions break into as many
    // lines as 180 pixels need.
    buttonColumn->setFixedWidth(180);
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(buttonColumn);
    layout->addWidget(memo, 1);
    return page;
}

} // namespace taxi
