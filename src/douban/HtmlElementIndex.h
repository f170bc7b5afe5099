#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

typedef struct _xmlNode xmlNode;

// The elements below one element of an HtmlDocument, in document order, for a reader
// that asks the same relative path of many elements, some nested in others. A path is
// selected once for all of them; the first node it selects below one element is then
// a search in that selection, where an XPath query relative to each element walks the
// element's whole subtree, and elements nested in one another walk each other's
// elements again and again. Valid while the document lives.
class HtmlElementIndex {
public:
    // The XPath ".//E", then "/child" when `child` is given, then "/@attribute" when
    // `attribute` is given. E is an element named `name` (any element when empty) that
    // has `classWord` among the words of its class attribute when that is given, as
    // the test contains(concat(' ',normalize-space(@class),' '),' word ') reads.
    struct Path {
        QByteArray name;
        QString classWord;
        QByteArray child;
        QByteArray attribute;
    };

    // What a path selects below the top element, in document order.
    struct Selection {
        struct Hit {
            int element; // the selected element, or the one that holds the selected attribute
            int anchor;  // the element E, which must lie below the element the path is read from
            xmlNode *node;
        };
        QList<Hit> hits;
    };

    explicit HtmlElementIndex(xmlNode *top);

    // The elements below the top element (not the top element itself), in document
    // order; an index below means a position in this list.
    int size() const { return int(m_elements.size()); }
    xmlNode *element(int index) const { return m_elements.at(index).node; }

    Selection select(const Path &path) const;
    // The first node of `selection` that its path, read from the element at `index`,
    // selects; none when it selects nothing there.
    xmlNode *firstBelow(const Selection &selection, int index) const;

private:
    struct Element {
        xmlNode *node;
        int parent; // -1: the top element
        int end;    // the index after the element's last descendant
        QStringList classWords;
    };

    bool accepts(int index, const QByteArray &name, const QString &classWord) const;

    QList<Element> m_elements;
};
