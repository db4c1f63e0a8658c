#include "gui/ui/SkinResources.h"

#include "core/settings/AppSettings.h"
#include "core/util/RegularFile.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QStringList>

#include <algorithm>

namespace provix {

namespace {

// Larger files are not pictures this program ships; refusing them keeps a bad skin from
// exhausting memory.
constexpr std::size_t kMaxSkinFileBytes = 32 * 1024 * 1024;

}  // namespace

void InstallSkinFontSubstitutions() {
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"),
                               {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("Droid Sans Fallback")});
}

QFont SkinFont(const QString& face, int pixel_height, int weight, bool italic, bool underline) {
    QFont font(face);
    const FontSize size = InterpretFontHeight(pixel_height);
    if (size.by == FontSize::By::Default) {
        // The desktop's own default size, as the application font gives it.
        const QFont desktop;
        if (desktop.pixelSize() > 0)
            font.setPixelSize(desktop.pixelSize());
        else
            font.setPointSizeF(desktop.pointSizeF());
    } else if (size.by == FontSize::By::CharacterHeight) {
        // Qt's pixel size is the em size, which is the character height.
        font.setPixelSize(size.pixels);
    } else if (size.by == FontSize::By::CellHeight) {
        // Skin heights are cell heights (ascent plus descent), as the layouts were measured that way;
        // scale the em size down until the cell fits the height.
        const int cell = size.pixels;
        font.setPixelSize(cell);
        const qreal measured = QFontMetricsF(font).height();
        if (measured > cell)
            font.setPixelSize(std::max(1, qRound(cell * cell / measured)));
    }
    if (weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    else
        font.setWeight(QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

QByteArray ReadSkinFile(const QString& path) {
    if (path.isEmpty())
        return QByteArray();
    const Result<std::string> read = ReadRegularFile(path.toStdString(), kMaxSkinFileBytes + 1);
    const std::string& bytes = read.value;
    if (!read.Passed() || bytes.size() > kMaxSkinFileBytes)
        return QByteArray();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QImage LoadSkinImage(const QString& path) {
    QByteArray data = ReadSkinFile(path);
    if (data.isEmpty())
        return QImage();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The reader refuses images above Qt's allocation limit, so a hostile file cannot
    // exhaust memory.
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace provix
