/*
 * Turns UTF-8 HTML into a libxml2 tree and answers XPath queries and text, attribute and markup
 * reads on it. parse builds the tree together with one XPath context, which each select then
 * reuses after pointing it at its start node. Query results hold pointers into the tree, while the
 * strings handed out are copies. parse and select report failure by throwing; the readers return
 * none or an empty value instead.
 */
#include "douban/HtmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// libxml2 sets up its global tables once; doing it here, before any parse, keeps the
// first parses on worker threads from racing to do it.
void initialiseLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Query errors are reported by the exception; libxml2 would print them on stderr.
void ignoreXmlError(void *, xmlErrorPtr) {}

QString fromXml(const xmlChar *text)
{
    // fromUtf8 copies the text, so a caller may free its libxml2 buffer as soon as this returns.
    return QString::fromUtf8(reinterpret_cast<const char *>(text));
}

struct XmlFree {
    void operator()(xmlChar *text) const { xmlFree(text); }
};
struct BufferFree {
    void operator()(xmlBuffer *buffer) const { xmlBufferFree(buffer); }
};

} // namespace

HtmlDocumentError::HtmlDocumentError(Kind kind)
    : AppError(kind == Kind::Unparsable ? u"无法解析网页内容"_s : u"网页查询无效"_s)
    , m_kind(kind)
{
}

// The source is left with null, so its destructor skips the free and the result object has one
// owner.
HtmlDocument::NodeSet::NodeSet(NodeSet &&other) noexcept
    : m_object(std::exchange(other.m_object, nullptr))
{
}

HtmlDocument::NodeSet &HtmlDocument::NodeSet::operator=(NodeSet &&other) noexcept
{
    if (this != &other) {
        if (m_object)
            xmlXPathFreeObject(m_object);
        m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
}

HtmlDocument::NodeSet::~NodeSet()
{
    if (m_object)
        xmlXPathFreeObject(m_object);
}

int HtmlDocument::NodeSet::size() const
{
    // XPath may represent an empty result by a null node table, so that counts as zero nodes, not
    // as an error.
    if (!m_object || !m_object->nodesetval)
        return 0;
    return m_object->nodesetval->nodeNr;
}

xmlNode *HtmlDocument::NodeSet::at(int index) const
{
    if (index < 0 || index >= size())
        return nullptr;
    return m_object->nodesetval->nodeTab[index];
}

HtmlDocument HtmlDocument::parse(const QByteArray &utf8)
{
    initialiseLibxml();
    constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    xmlDoc *document = htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", options);
    if (!document)
        throw HtmlDocumentError(HtmlDocumentError::Kind::Unparsable);
    xmlXPathContext *context = xmlXPathNewContext(document);
    // No HtmlDocument owns the tree yet, so this failure path has to free it by hand.
    if (!context) {
        xmlFreeDoc(document);
        throw HtmlDocumentError(HtmlDocumentError::Kind::Unparsable);
    }
    context->error = &ignoreXmlError;
    return HtmlDocument(document, context);
}

HtmlDocument::HtmlDocument(HtmlDocument &&other) noexcept
    : m_document(std::exchange(other.m_document, nullptr))
    , m_context(std::exchange(other.m_context, nullptr))
{
}

HtmlDocument &HtmlDocument::operator=(HtmlDocument &&other) noexcept
{
    if (this != &other) {
        release();
        m_document = std::exchange(other.m_document, nullptr);
        m_context = std::exchange(other.m_context, nullptr);
    }
    return *this;
}

HtmlDocument::~HtmlDocument()
{
    release();
}

void HtmlDocument::release()
{
    // The context refers to the document, so it goes first.
    if (m_context)
        xmlXPathFreeContext(m_context);
    if (m_document)
        xmlFreeDoc(m_document);
    // Nulling both makes a second call harmless and leaves nothing dangling before operator= fills
    // them in.
    m_context = nullptr;
    m_document = nullptr;
}

HtmlDocument::NodeSet HtmlDocument::select(const QString &xpath, xmlNode *context) const
{
    const QByteArray expression = xpath.toUtf8();
    // The start node stays in the shared context between calls, so it is set every time; otherwise
    // a relative query would start where the previous one did. This writes through m_context
    // although the method is const.
    m_context->node = context ? context : reinterpret_cast<xmlNode *>(m_document);
    xmlXPathObject *object =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression.constData()), m_context);
    if (!object)
        throw HtmlDocumentError(HtmlDocumentError::Kind::InvalidQuery);
    // Takes ownership before the type check, so the throw below frees the object too.
    NodeSet result(object);
    // A valid expression can still yield a number, string or boolean: count(//a) is refused here,
    // while //a without matches passes as an empty set.
    if (object->type != XPATH_NODESET)
        throw HtmlDocumentError(HtmlDocumentError::Kind::InvalidQuery);
    return result;
}

std::optional<QString> HtmlDocument::stringValue(const xmlNode *node)
{
    if (!node)
        return std::nullopt;
    const std::unique_ptr<xmlChar, XmlFree> content(xmlNodeGetContent(node));
    if (!content)
        return std::nullopt;
    return fromXml(content.get());
}

std::optional<QString> HtmlDocument::attribute(const xmlNode *node, const char *name)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return std::nullopt;
    const std::unique_ptr<xmlChar, XmlFree> value(xmlGetProp(node, reinterpret_cast<const xmlChar *>(name)));
    if (!value)
        return std::nullopt;
    return fromXml(value.get());
}

QStringList HtmlDocument::classWords(const xmlNode *element)
{
    const std::optional<QString> classes = attribute(element, "class");
    if (!classes)
        return {};
    QStringList words;
    qsizetype start = -1;
    // Runs one step past the end, where a pretended blank closes the last word. For "a bc", i = 1
    // appends sliced(0, 1), "a"; i = 2 sets start to 2; i = 4 is the pretended blank and appends
    // sliced(2, 2), "bc". Runs of blanks add no empty words, since start is then -1.
    for (qsizetype i = 0; i <= classes->size(); ++i) {
        const QChar c = i < classes->size() ? classes->at(i) : QChar(u' ');
        const bool blank = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
        if (blank && start >= 0) {
            words.append(classes->sliced(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return words;
}

QString HtmlDocument::markup(xmlNode *node) const
{
    if (!node)
        return {};
    const std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    // The dump returns a byte count, or a negative value on failure, which gives an empty string
    // like a missing node does.
    if (!buffer || xmlNodeDump(buffer.get(), m_document, node, 0, 0) < 0)
        return {};
    return fromXml(xmlBufferContent(buffer.get()));
}

void HtmlDocument::forEachElement(const std::function<void(xmlNode *)> &visit) const
{
    // Pre-order without recursion: deep pages cannot exhaust the stack.
    xmlNode *node = m_document ? m_document->children : nullptr;
    while (node) {
        if (node->type == XML_ELEMENT_NODE)
            visit(node);
        // Only elements are descended into; other nodes, such as a document type declaration, are
        // stepped over with whatever hangs below them.
        if (node->children && node->type == XML_ELEMENT_NODE) {
            node = node->children;
            continue;
        }
        // Climbs until an ancestor has a next sibling. With head and body inside html, an empty
        // body has none, nor has html, whose parent is the document: node becomes null and the
        // walk ends.
        while (node && !node->next)
            node = node->parent == reinterpret_cast<xmlNode *>(m_document) ? nullptr : node->parent;
        if (node)
            node = node->next;
    }
}

QString HtmlDocument::name(const xmlNode *element)
{
    if (!element || !element->name)
        return {};
    return fromXml(element->name);
}
