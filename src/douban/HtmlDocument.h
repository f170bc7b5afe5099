#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;
typedef struct _xmlXPathContext xmlXPathContext;
typedef struct _xmlXPathObject xmlXPathObject;

// A page that libxml2's HTML parser could not turn into a tree, or an XPath query it
// could not compile.
class HtmlDocumentError : public AppError {
public:
    enum class Kind { Unparsable, InvalidQuery };

    explicit HtmlDocumentError(Kind kind);
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// An HTML page parsed by libxml2 (recovering from broken markup, never touching the
// network, silent about errors) with XPath 1.0 over it. The document, its XPath
// context and every query result are freed by their owners' destructors. One
// document belongs to one thread; separate documents may be used on separate threads.
class HtmlDocument {
public:
    // The nodes a query selected, in document order; valid while the document lives.
    class NodeSet {
    public:
        NodeSet(NodeSet &&other) noexcept;
        NodeSet &operator=(NodeSet &&other) noexcept;
        NodeSet(const NodeSet &) = delete;
        NodeSet &operator=(const NodeSet &) = delete;
        ~NodeSet();

        int size() const;
        bool isEmpty() const { return size() == 0; }
        xmlNode *at(int index) const;
        xmlNode *first() const { return isEmpty() ? nullptr : at(0); }

    private:
        friend class HtmlDocument;
        explicit NodeSet(xmlXPathObject *object) : m_object(object) {}
        xmlXPathObject *m_object = nullptr;
    };

    // Throws HtmlDocumentError(Unparsable) when libxml2 builds no document (an empty
    // page, for one).
    static HtmlDocument parse(const QByteArray &utf8);

    HtmlDocument(HtmlDocument &&other) noexcept;
    HtmlDocument &operator=(HtmlDocument &&other) noexcept;
    HtmlDocument(const HtmlDocument &) = delete;
    HtmlDocument &operator=(const HtmlDocument &) = delete;
    ~HtmlDocument();

    // Throws HtmlDocumentError(InvalidQuery) when the expression does not compile or
    // does not select nodes. A relative expression starts at `context` (the document
    // when none).
    NodeSet select(const QString &xpath, xmlNode *context = nullptr) const;

    // The document node, above the page's root element.
    xmlNode *root() const { return reinterpret_cast<xmlNode *>(m_document); }

    // Calls `visit` for every element, in document order.
    void forEachElement(const std::function<void(xmlNode *)> &visit) const;
    // The element's tag name (lower case for HTML).
    static QString name(const xmlNode *element);

    // The concatenated text of the node and all its descendants; none for no node.
    static std::optional<QString> stringValue(const xmlNode *node);
    // The value of an element's attribute as written (entities decoded by the parser);
    // none when the node is not an element or lacks the attribute.
    static std::optional<QString> attribute(const xmlNode *node, const char *name);
    // The words of an element's class attribute, split at the white space of XPath's
    // normalize-space (blank, tab, line feed, carriage return).
    static QStringList classWords(const xmlNode *element);
    // The element serialised, tags included, without added formatting.
    QString markup(xmlNode *node) const;

private:
    HtmlDocument(xmlDoc *document, xmlXPathContext *context) : m_document(document), m_context(context) {}
    void release();

    xmlDoc *m_document = nullptr;
    xmlXPathContext *m_context = nullptr;
};
