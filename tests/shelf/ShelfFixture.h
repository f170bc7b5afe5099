#pragma once

// A shelf store on a whole AppState and the in-memory backend. Header-only.

#include "../state/AppStateFixture.h"
#include "shelf/ShelfStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace ShelfFixture {

using namespace Qt::StringLiterals;

inline const QString kReader = u"1001"_s;

// A hand-made shelf answer, for answers the backend would not give by itself.
struct SnapshotBody {
    QList<std::tuple<QString, QString, QString>> books; // id, title, group id ("" = none)
    QList<std::pair<QString, QString>> groups;           // id, name

    QByteArray envelope() const
    {
        QJsonArray bookList;
        for (const auto &[id, title, group] : books) {
            QJsonObject book{{u"id"_s, id}, {u"title"_s, title}};
            if (!group.isEmpty())
                book.insert(u"groupId"_s, group);
            bookList.append(book);
        }
        QJsonArray groupList;
        for (const auto &[id, name] : groups)
            groupList.append(QJsonObject{{u"id"_s, id}, {u"name"_s, name}});
        const QJsonObject data{{u"books"_s, bookList}, {u"groups"_s, groupList}};
        return QJsonDocument(QJsonObject{{u"code"_s, 200}, {u"msg"_s, u"ok"_s}, {u"data"_s, data}})
            .toJson(QJsonDocument::Compact);
    }
    FakeResponse response(int delayMs = 0) const
    {
        FakeResponse answer = FakeResponse::json(envelope());
        answer.delayMs = delayMs;
        return answer;
    }
};

class Harness : public AppFixture::Harness {
public:
    Harness()
    {
        build();
        signIn(kReader);
        store = std::make_unique<ShelfStore>(state.get());
    }
    ~Harness() { store.reset(); }

    // Adds a book to the reader's shelf; returns its id.
    QString addBook(const QString &title, const QString &author = {})
    {
        const QString id = backend.addCatalogueBook(title, author);
        backend.putOnShelf(kReader, id);
        return id;
    }

    int shelfLoads() const { return requests("GET", u"/api/userShelf"_s); }

    QStringList displayIDs() const
    {
        QStringList ids;
        for (const ShelfItem &item : store->displayItems())
            ids.append(item.id());
        return ids;
    }

    QJsonObject lastBody(const QByteArray &method, const QString &path) const
    {
        return QJsonDocument::fromJson(lastRequest(method, path).body).object();
    }

    // Lets queued work (a coalesced reload) start and every request finish.
    void settle(int ms = 150) { QTest::qWait(ms); }

    std::unique_ptr<ShelfStore> store;
};

} // namespace ShelfFixture
