#pragma once

#include <QImage>
#include <QString>

// Why an image could not be shown. The kinds without detail text carry no message of
// their own: the view that shows the failure decides its look.
struct ImageError {
    enum class Kind {
        InvalidSource,   // missing or blank source: nothing was requested
        InvalidResponse, // not an HTTP answer, or a status outside 200..299
        InvalidImage,    // the data is not a picture
        FileUnreadable,  // a local file that is missing, not a regular file or too large
        Network,         // the transport failed or timed out
    };
    Kind kind = Kind::InvalidImage;
    QString detail;

    friend bool operator==(const ImageError &, const ImageError &) = default;
};

// The three states a remote image view shows: nothing yet, the decoded picture, or
// the failure.
struct ImagePhase {
    enum class State { Empty, Success, Failure };

    State state = State::Empty;
    QImage image;          // Success
    bool fullSize = false; // Success: the picture was not scaled down when decoded
    ImageError error;      // Failure

    static ImagePhase empty() { return {}; }
    static ImagePhase success(QImage image, bool fullSize)
    {
        ImagePhase phase;
        phase.state = State::Success;
        phase.image = std::move(image);
        phase.fullSize = fullSize;
        return phase;
    }
    static ImagePhase failure(ImageError error)
    {
        ImagePhase phase;
        phase.state = State::Failure;
        phase.error = std::move(error);
        return phase;
    }

    bool isEmpty() const { return state == State::Empty; }
    bool isSuccess() const { return state == State::Success; }
    bool isFailure() const { return state == State::Failure; }
};
