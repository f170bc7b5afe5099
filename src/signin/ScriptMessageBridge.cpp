#include "signin/ScriptMessageBridge.h"

#include "web/WebPage.h"

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

// The resource files live in a static library: their initialisers must be called or
// the linker drops them. Outside any namespace, as Q_INIT_RESOURCE requires.
static void initSigninResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(signin);
        Q_INIT_RESOURCE(signin_page);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {
const QString kEndpointName = u"corvantaBridge"_s;
const QString kScriptName = u"corvanta-bridge"_s;
} // namespace

// The one object the page sees over the channel: a single slot, no properties.
class ScriptMessageEndpoint : public QObject {
    Q_OBJECT
public:
    explicit ScriptMessageEndpoint(ScriptMessageBridge *bridge) : QObject(bridge), m_bridge(bridge) {}

    Q_INVOKABLE void post(const QString &name, const QJsonValue &body) { m_bridge->deliver(name, body); }

private:
    ScriptMessageBridge *m_bridge;
};

ScriptMessageBridge::ScriptMessageBridge(QWebEnginePage *page, QStringList names,
                                         std::optional<QString> requiredHost, QObject *parent)
    : QObject(parent)
    , m_page(page)
    , m_names(std::move(names))
    , m_channel(new QWebChannel(this))
    , m_endpoint(new ScriptMessageEndpoint(this))
{
    m_channel->registerObject(kEndpointName, m_endpoint);
    page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

    // Every frame gets the function, so that a frame's message is dropped by rule and
    // not by a missing name; only the main frame ever reaches the channel.
    QWebEngineScript script;
    script.setName(kScriptName);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(bridgeScript(m_names, requiredHost));
    page->scripts().insert(script);
}

ScriptMessageBridge::~ScriptMessageBridge()
{
    detach();
}

void ScriptMessageBridge::detach()
{
    if (!m_attached)
        return;
    m_attached = false;
    m_channel->deregisterObject(m_endpoint);
    if (m_page) {
        if (m_page->webChannel() == m_channel)
            m_page->setWebChannel(nullptr);
        const auto scripts = m_page->scripts().find(kScriptName);
        for (const QWebEngineScript &script : scripts)
            m_page->scripts().remove(script);
    }
}

void ScriptMessageBridge::deliver(const QString &name, const QJsonValue &body)
{
    if (m_attached && m_names.contains(name))
        Q_EMIT messageReceived(name, body);
}

QString ScriptMessageBridge::bridgeScript(const QStringList &names, const std::optional<QString> &requiredHost)
{
    const QJsonObject config{
        {u"object"_s, kEndpointName},
        {u"names"_s, QJsonArray::fromStringList(names)},
        {u"host"_s, requiredHost ? QJsonValue(*requiredHost) : QJsonValue(QJsonValue::Null)},
    };
    // The channel's constructor stays inside a function: the page gets no global of it.
    QFile channelFile(u":/qtwebchannel/qwebchannel.js"_s);
    channelFile.open(QIODevice::ReadOnly);
    const QString channel = QString::fromUtf8(channelFile.readAll());
    return u"("_s + PageScripts::source(u"bridge.js"_s) + u")("_s + PageScripts::literal(config)
           + u", function () {\n"_s + channel + u"\nreturn QWebChannel;\n});\n"_s;
}

namespace PageScripts {

QString literal(const QString &text)
{
    return literal(QJsonValue(text));
}

QString literal(const QJsonValue &value)
{
    // A JSON array around the value is a complete document for any value; its
    // brackets are dropped again.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    const QString text = QString::fromUtf8(json);
    if (text.size() < 2)
        return u"\"\""_s;
    QString result = text.mid(1, text.size() - 2);
    // U+2028 and U+2029 end a line inside a script literal in older engines.
    result.replace(QChar(0x2028), u"\\u2028"_s);
    result.replace(QChar(0x2029), u"\\u2029"_s);
    return result;
}

QString source(const QString &name)
{
    initSigninResources();
    QFile file(u":/signin/scripts/"_s + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void configureDeveloperTools(QWebEngineView *view)
{
#ifdef QT_DEBUG
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [view](const QPoint &pos) {
        QMenu menu(view);
        QAction *inspect = menu.addAction(u"检查元素"_s);
        if (menu.exec(view->mapToGlobal(pos)) != inspect)
            return;
        // The inspector window belongs to the view and goes with it.
        auto *tools = view->findChild<QWebEngineView *>(u"developerTools"_s);
        if (!tools) {
            tools = new QWebEngineView(view);
            tools->setObjectName(u"developerTools"_s);
            tools->setWindowFlag(Qt::Window);
            tools->resize(900, 640);
            WebPage::refuseUnknownSchemes(tools->page()->settings());
            view->page()->setDevToolsPage(tools->page());
        }
        tools->show();
        tools->raise();
    });
#else
    view->setContextMenuPolicy(Qt::NoContextMenu);
#endif
}

} // namespace PageScripts

#include "ScriptMessageBridge.moc"
