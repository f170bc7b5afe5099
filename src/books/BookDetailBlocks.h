#pragma once

#include "backend/BookDetail.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QSize>
#include <QStackedWidget>
#include <QString>
#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <optional>

class BookDetailLoad;
class LoadingPanel;
class PreviewableRemoteImage;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SheetCloseButton;

// The pieces both book detail screens (the shelf's inspector sheet and the Douban
// book window) are built from: the screen's states, the scrolled page, the title and
// metadata lines, the cover, the detail card, the text cards and the failure panel.
namespace BookDetailBlocks {

// A rating with exactly one decimal, in the current locale (8 reads "8.0").
QString ratingText(double rating);

// Present and not empty.
bool hasText(const std::optional<QString> &text);

// The price line's text: "¥" and the amount, the price's own currency mark ("¥",
// "￥", "CNY", "RMB" before it, "元" after a plain amount) left out.
QString priceText(const QString &price);

// One metadata line: a text after a symbol; `highlighted` lines are orange.
struct MetadataEntry {
    QString text;
    QString symbol;
    bool highlighted = false;

    friend bool operator==(const MetadataEntry &, const MetadataEntry &) = default;
};

// The inspector's lines: author, publisher, date, pages, price, rating. A present but
// empty author or publisher stays empty (no placeholder), an empty price reads "¥".
QList<MetadataEntry> inspectorMetadata(const BookDetail &detail);
// The Douban window's lines: author, publisher, date, ISBN (when not empty), pages,
// rating.
QList<MetadataEntry> doubanMetadata(const BookDetail &detail);

// The orange of ratings.
QColor ratingColor();

// Adds the book's title (large, bold, selectable) and, when it has one, its subtitle
// to `column`, both made with `parent`.
void addTitleLines(QVBoxLayout *column, const BookDetail &detail, QWidget *parent);

} // namespace BookDetailBlocks

// A plain-text label whose colour and size come from the theme, re-read whenever the
// palette changes (so it follows the appearance).
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString &text, int pixelSize, QFont::Weight weight, std::function<QColor()> color,
                QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTheme();
    int m_pixelSize;
    QFont::Weight m_weight;
    std::function<QColor()> m_color;
};

// A symbol and a text in one colour.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, const QString &text, int pixelSize, QFont::Weight weight,
                std::function<QColor()> color, QWidget *parent = nullptr);

    QString text() const;
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color(); }
    ThemedLabel *label() const { return m_label; }
    // The symbol in a colour of its own (none: the text's).
    void setSymbolColor(std::function<QColor()> color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applySymbol();
    QString m_symbol;
    std::function<QColor()> m_color;
    std::function<QColor()> m_symbolColor;
    QLabel *m_icon;
    ThemedLabel *m_label;
};

// Labels in one line when that line fits the width, else in a column.
class MetadataRow : public QWidget {
    Q_OBJECT
public:
    MetadataRow(const QList<BookDetailBlocks::MetadataEntry> &entries, int pixelSize, QWidget *parent = nullptr);

    // Always a column (the Douban window), with `spacing` between its lines.
    void setAlwaysColumn(int spacing);
    bool isOneLine() const { return m_oneLine; }
    QList<SymbolLabel *> labels() const { return m_labels; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool fitsOneLine(int width) const;
    int lineWidth() const;
    void place();

    QList<SymbolLabel *> m_labels;
    bool m_alwaysColumn = false;
    int m_columnSpacing = 7;
    bool m_oneLine = true;
};

// A paragraph of outside text, shown as typed with 5 of extra space between lines;
// the reader can select and copy it. As tall as its text at the width it is given;
// the page around it scrolls.
class ParagraphText : public QTextEdit {
    Q_OBJECT
public:
    ParagraphText(const QString &text, int pixelSize, std::function<QColor()> color, QWidget *parent = nullptr);

    QString text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {60, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void applyTheme();
    void fitHeight();

    QString m_text;
    int m_pixelSize;
    std::function<QColor()> m_color;
};

// The frame of every text card: 16 of margin around the content, a translucent fill
// in a rounded rectangle of radius 14, outlined in AppTheme.border.
class DetailCard : public QWidget {
    Q_OBJECT
public:
    explicit DetailCard(QWidget *parent = nullptr);
    QVBoxLayout *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_content;
};

// A titled text card ("内容简介", "作者简介"): the symbol and title, then the text,
// selectable, as typed.
DetailCard *makeInfoSection(const QString &title, const QString &symbol, const QString &text, QWidget *parent);

// The title line of a catalogue card: the list symbol in the accent colour, then `text`.
SymbolLabel *makeCatalogTitle(const QString &text, QWidget *parent);

// A book's cover at an exact size: the picture fitted, the closed-book placeholder
// when it fails (or there is none), a shimmer while it loads; clipped to a radius of
// 16. A click opens the zoomable preview. Its shadow reaches beyond the block, so the
// widget that holds it paints it (paintShadows).
class CoverBlock : public QWidget {
    Q_OBJECT
public:
    CoverBlock(const std::optional<QString> &source, QSize size, QWidget *parent = nullptr);

    PreviewableRemoteImage *image() const { return m_image; }

    // Paints the shadows of the visible cover blocks inside `host`, in its coordinates.
    static void paintShadows(QPainter &painter, QWidget *host);

private:
    PreviewableRemoteImage *m_image;
};

// The closed-book placeholder of a cover.
class CoverFailure : public QWidget {
    Q_OBJECT
public:
    explicit CoverFailure(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "详情加载失败" with the failure's text and "重新加载".
class FailurePanel : public QWidget {
    Q_OBJECT
public:
    explicit FailurePanel(QWidget *parent = nullptr);

    // The failure's text; none reads "未知错误".
    void setDescription(const std::optional<QString> &text);
    QString description() const;
    QPushButton *retryButton() const { return m_retry; }

Q_SIGNALS:
    void retryRequested();

private:
    ThemedLabel *m_description;
    QPushButton *m_retry;
};

// The states of a book detail screen, one over the other in a stack that fills
// `host`: the loading line while the load runs, the failure panel with its text when
// the load left no detail ("重新加载" loads again), else the content in a scroll area,
// made anew by `build` only when the detail differs from the one it was made from.
// The host's first showing starts the load; the close button, when asked for, keeps
// to the host's top-trailing corner.
class BookDetailStates : public QStackedWidget {
    Q_OBJECT
public:
    BookDetailStates(BookDetailLoad *load, const QString &loadingText, bool closeButton,
                     std::function<void(const BookDetail &)> build, QWidget *host);

    LoadingPanel *loadingPanel() const { return m_loading; }
    FailurePanel *failurePanel() const { return m_failure; }
    QScrollArea *scrollArea() const { return m_scroll; }
    SheetCloseButton *closeButton() const { return m_close; }
    // The detail the content was made from; none before the first.
    const std::optional<BookDetail> &shownDetail() const { return m_shown; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void placeCloseButton();

    BookDetailLoad *m_load;
    std::function<void(const BookDetail &)> m_build;
    LoadingPanel *m_loading;
    FailurePanel *m_failure;
    QScrollArea *m_scroll;
    SheetCloseButton *m_close = nullptr;
    bool m_loadStarted = false;
    std::optional<BookDetail> m_shown;
};

// The scrolled page of a detail screen: a column of blocks `spacing` apart, at most
// 1080 wide with 30 of margin, centred; paints the shadows of the cover blocks on it.
class DetailPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 1080;
    static constexpr int kMargin = 30;

    explicit DetailPage(int spacing);

    QWidget *column() const { return m_column; }
    QVBoxLayout *blocks() const { return m_blocks; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_column;
    QVBoxLayout *m_blocks;
};
