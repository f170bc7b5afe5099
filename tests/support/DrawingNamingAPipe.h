#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

// An SVG drawing whose <image> names a named pipe in `folder`, as a drawing from
// outside may name a local file. Qt's SVG reader would open the pipe and wait there
// until someone wrote to it; opened() tells whether anything has it open to read.
class DrawingNamingAPipe {
public:
    explicit DrawingNamingAPipe(const QString &folder)
        : m_pipe(folder + QStringLiteral("/local.png")),
          m_made(::mkfifo(QFile::encodeName(m_pipe).constData(), 0600) == 0),
          m_bytes("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                  "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"60\">"
                  "<rect width=\"40\" height=\"60\" fill=\"red\"/>"
                  "<image width=\"40\" height=\"60\" xlink:href=\""
                  + QFile::encodeName(m_pipe) + "\"/></svg>")
    {
    }

    bool isMade() const { return m_made; }
    const QByteArray &bytes() const { return m_bytes; }

    // Opening the pipe to write succeeds only while something has it open to read,
    // and lets such a reader go on.
    bool opened() const
    {
        const int fd = ::open(QFile::encodeName(m_pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }

private:
    QString m_pipe;
    bool m_made;
    QByteArray m_bytes;
};

} // namespace TestSupport
