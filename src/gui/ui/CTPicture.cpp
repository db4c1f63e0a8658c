/*
 * Decodes picture data into frames with display times and plays them in a widget.
 * ReadPictureFrames turns bytes into premultiplied images paired with delays, and Load reads the
 * skin file, raises short delays and sizes the widget to the first frame. Draw makes the picture
 * visible and, for two or more frames, starts a single-shot timer at frame 0. Each timeout runs
 * NextFrame, which advances, repaints and rearms the timer with the new frame's delay.
 */
#include "gui/ui/CTPicture.h"

#include "gui/ui/SkinResources.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace provix {

namespace {

// Caps the frames kept, so a file that keeps yielding frames still ends the loop.
constexpr int kMaxFrames = 4096;

// Browsers show frames of 0 or 10 ms for 100 ms; without a floor such a GIF would spin the
// user-interface thread.
int EffectiveDelay(int delay_ms) {
    // For example, a delay of 0 or 10 becomes 100 ms, while 11 stays 11.
    return delay_ms <= 10 ? 100 : delay_ms;
}

}  // namespace

std::vector<std::pair<QImage, int>> ReadPictureFrames(const QByteArray& data) {
    std::vector<std::pair<QImage, int>> result;
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return result;
    QImageReader reader(&buffer);
    // Only data with a GIF signature is read for more than one frame; any other format stops after
    // its first image because of the check below.
    const bool is_gif = data.startsWith("GIF87a") || data.startsWith("GIF89a");
    if (is_gif)
        reader.setFormat("gif");
    while (static_cast<int>(result.size()) < kMaxFrames) {
        QImage image;
        if (!reader.read(&image) || image.isNull())
            break;
        // The delay that follows a frame is known once it has been read.
        result.emplace_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                            reader.nextImageDelay());
        // canRead turning false means the GIF has no further frame.
        if (!is_gif || !reader.canRead())
            break;
    }
    return result;
}

CTPicture::CTPicture(QWidget* parent) : QWidget(parent) {
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &CTPicture::NextFrame);
}

bool CTPicture::Load(const QString& path) {
    // Stops any running animation before the frames it steps through are replaced.
    Stop();
    frames.clear();
    current_frame = 0;
    update();
    const QByteArray data = ReadSkinFile(path);
    for (auto& [image, delay] : ReadPictureFrames(data))
        frames.push_back(Frame{std::move(image), EffectiveDelay(delay)});
    if (frames.empty())
        return false;
    // Used by paintEvent as the fill beneath each animated frame.
    background_color = palette().color(QPalette::Button);
    resize(frames.front().image.size());
    return true;
}

void CTPicture::Draw() {
    shown = true;
    current_frame = 0;
    update();
    // A single frame needs no timer.
    if (frames.size() >= 2)
        timer.start(frames.front().delay_ms);
}

void CTPicture::Stop() {
    timer.stop();
}

int CTPicture::FrameDelay(int index) const {
    if (index < 0 || index >= FrameCount())
        return 0;
    return frames[static_cast<size_t>(index)].delay_ms;
}

const QImage& CTPicture::FrameImage(int index) const {
    // The static empty image gives an out-of-range index a reference that stays valid.
    static const QImage none;
    if (index < 0 || index >= FrameCount())
        return none;
    return frames[static_cast<size_t>(index)].image;
}

void CTPicture::NextFrame() {
    if (frames.size() < 2)
        return;
    // Wraps around; with 3 frames, frame 2 is followed by frame 0.
    current_frame = (current_frame + 1) % FrameCount();
    update();
    // The timer is single-shot, so every frame rearms it with its own delay.
    timer.start(frames[static_cast<size_t>(current_frame)].delay_ms);
}

void CTPicture::paintEvent(QPaintEvent*) {
    if (!shown || frames.empty())
        return;
    QPainter painter(this);
    const QImage& image = frames[static_cast<size_t>(current_frame)].image;
    // Each animation frame is drawn over the fill colour rather than over whatever was painted
    // before; a still picture is drawn directly.
    if (frames.size() >= 2)
        painter.fillRect(QRect(QPoint(0, 0), image.size()), background_color);
    painter.drawImage(QPoint(0, 0), image);
}

}  // namespace provix
