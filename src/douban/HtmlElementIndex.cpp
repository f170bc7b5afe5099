#include "douban/HtmlElementIndex.h"

#include "douban/HtmlDocument.h"

#include <libxml/tree.h>

#include <algorithm>

namespace {

// A name test of XPath: the name as written, and no namespace.
bool named(const xmlNode *element, const QByteArray &name)
{
    return !element->ns && element->name && name == reinterpret_cast<const char *>(element->name);
}

xmlNode *attributeNode(xmlNode *element, const QByteArray &name)
{
    for (xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        if (!attribute->ns && attribute->name && name == reinterpret_cast<const char *>(attribute->name))
            return reinterpret_cast<xmlNode *>(attribute);
    }
    return nullptr;
}

} // namespace

HtmlElementIndex::HtmlElementIndex(xmlNode *top)
{
    // Pre-order without recursion: deep pages cannot exhaust the stack.
    xmlNode *node = top ? top->children : nullptr;
    int parent = -1;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            const int at = size();
            m_elements.append({node, parent, at + 1, HtmlDocument::classWords(node)});
            if (node->children) {
                parent = at;
                node = node->children;
                continue;
            }
        }
        // Leave every element whose last child this was.
        while (!node->next && parent >= 0) {
            Element &finished = m_elements[parent];
            finished.end = size();
            node = finished.node;
            parent = finished.parent;
        }
        node = node->next;
    }
}

bool HtmlElementIndex::accepts(int index, const QByteArray &name, const QString &classWord) const
{
    const Element &element = m_elements.at(index);
    return (name.isEmpty() || named(element.node, name))
           && (classWord.isEmpty() || element.classWords.contains(classWord));
}

HtmlElementIndex::Selection HtmlElementIndex::select(const Path &path) const
{
    // Candidates in document order, so the selection comes out in document order.
    Selection selection;
    for (int index = 0; index < size(); ++index) {
        int anchor = index;
        if (!path.child.isEmpty()) {
            anchor = m_elements.at(index).parent;
            if (anchor < 0 || !named(m_elements.at(index).node, path.child))
                continue;
        }
        if (!accepts(anchor, path.name, path.classWord))
            continue;
        xmlNode *node = m_elements.at(index).node;
        if (!path.attribute.isEmpty() && !(node = attributeNode(node, path.attribute)))
            continue;
        selection.hits.append({index, anchor, node});
    }
    return selection;
}

xmlNode *HtmlElementIndex::firstBelow(const Selection &selection, int index) const
{
    const int end = m_elements.at(index).end;
    auto hit = std::upper_bound(selection.hits.cbegin(), selection.hits.cend(), index,
                                [](int at, const Selection::Hit &candidate) { return at < candidate.element; });
    // A hit whose E is the element itself is not below it. Only hits among the
    // element's own children are passed over, so reading every element stays linear.
    for (; hit != selection.hits.cend() && hit->element < end; ++hit) {
        if (hit->anchor != index)
            return hit->node;
    }
    return nullptr;
}
