// The sign-in dialog's QR pane: a white card over which the code, a spinner while it
// loads, the scanned state or the expired/failed state with "刷新二维码" show.

#include "signin/DoubanLoginDialog.h"
#include "signin/DoubanLoginDialogParts.h"

#include "ui/Controls.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <tuple>

using namespace Qt::StringLiterals;
using namespace DoubanLoginDialogParts;

namespace {

// The QR picture, scaled to fit without smoothing so its modules stay sharp.
class QRPicture : public QWidget {
public:
    QRPicture(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"qrImage"_s);
        setAccessibleName(u"豆瓣登录二维码"_s);
    }

    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QRectF box = QRectF(rect()).adjusted(18, 18, -18, -18);
        QSizeF size = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(box.center());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

} // namespace

QWidget *DoubanLoginDialog::buildQRPane()
{
    const auto [pane, column, caption] = makePane(u"qrPane"_s, 20, true, u"qrCaption"_s);
    m_qrCaption = caption;
    auto *card = new RoundedCard(20, pane);
    card->setObjectName(u"qrCard"_s);
    card->setFixedSize(kCardSide, kCardSide);
    // White in both appearances: a code needs contrast to be read.
    card->setFill([] { return QColor(Qt::white); });
    m_qrCard = card;
    column->addWidget(m_qrCard, 0, Qt::AlignHCenter);
    column->addStretch();

    auto *overlay = new QVBoxLayout(m_qrCard);
    overlay->setContentsMargins(0, 0, 0, 0);
    m_qrStates = new QStackedWidget(m_qrCard);
    overlay->addWidget(m_qrStates);

    // loading
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new Spinner(20, loading);
    spinner->setObjectName(u"qrSpinner"_s);
    m_qrSpinner = spinner;
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_qrStates->addWidget(loading);

    // A state with a symbol above a text, between stretches, 16 apart; the caller
    // adds what follows the text and the closing stretch.
    const auto addState = [this](const QString &name, int pixelSize, QFont::Weight weight) {
        auto *state = new QWidget;
        state->setObjectName(name);
        auto *column = new QVBoxLayout(state);
        column->setSpacing(16);
        column->addStretch();
        const SymbolText lines = addSymbolText(column, state, name, pixelSize, weight);
        m_qrStates->addWidget(state);
        return std::tuple(state, column, lines.symbol, lines.text);
    };

    // scanned
    QVBoxLayout *scanned = nullptr;
    std::tie(m_qrScanned, scanned, m_qrScannedIcon, m_qrScannedText) = addState(u"qrScanned"_s, 14, QFont::Medium);
    m_qrScannedText->setText(u"等待手机确认"_s);
    scanned->addStretch();

    // expired or failed
    QVBoxLayout *problem = nullptr;
    std::tie(m_qrProblem, problem, m_qrProblemIcon, m_qrProblemText) = addState(u"qrProblem"_s, 13, QFont::Normal);
    auto *refreshButton = new DialogButton(u"刷新二维码"_s, DialogButton::Role::Accent, m_qrProblem);
    refreshButton->setObjectName(u"qrRefresh"_s);
    // The QR card stays white in both appearances: its button keeps the card's green.
    refreshButton->setColors([] { return kQRGreen; }, [] { return QColor(Qt::white); });
    refreshButton->setCursor(Qt::PointingHandCursor);
    refreshButton->setAutoDefault(false);
    forwardToModel(refreshButton, &QPushButton::clicked, this, m_model, &DoubanLoginModel::refreshQR);
    problem->addWidget(refreshButton, 0, Qt::AlignHCenter);
    problem->addStretch();

    // waiting
    m_qrImage = new QRPicture(nullptr);
    m_qrStates->addWidget(m_qrImage);
    return pane;
}

void DoubanLoginDialog::refreshQRPane()
{
    const auto qrState = m_model->qrState();
    m_qrCaption->setText(qrState == DoubanLoginModel::QRState::Scanned ? u"扫码成功，请在手机上确认"_s
                                                                        : u"使用豆瓣 App 扫码登录"_s);
    switch (qrState) {
    case DoubanLoginModel::QRState::Loading:
        m_qrStates->setCurrentWidget(m_qrSpinner->parentWidget());
        break;
    case DoubanLoginModel::QRState::Scanned:
        m_qrStates->setCurrentWidget(m_qrScanned);
        break;
    case DoubanLoginModel::QRState::Expired:
    case DoubanLoginModel::QRState::Failed:
        m_qrProblemText->setText(qrState == DoubanLoginModel::QRState::Expired ? u"二维码已过期"_s
                                                                               : u"二维码加载失败"_s);
        m_qrStates->setCurrentWidget(m_qrProblem);
        break;
    case DoubanLoginModel::QRState::Waiting:
        m_qrStates->setCurrentWidget(m_qrImage);
        break;
    }
    static_cast<QRPicture *>(m_qrImage)->setImage(m_model->qrImage());
}
