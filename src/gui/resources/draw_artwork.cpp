// Draws the program's icons and banner into PNG files.
//
//   cmake --build BUILD --target veltro-artwork
//   QT_QPA_PLATFORM=offscreen BUILD/src/gui/veltro-artwork src/gui/resources
//
// The files it writes are kept with the sources; run it again only to change the artwork.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&, double)>;  // paints a 1 x 1 design scaled by s

// The image starts fully transparent, so everything outside the drawn shape stays clear. draw
// receives the side in pixels as its scale, so each design is written in fractions of 1.
QImage Render(int side, const Draw& draw) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    draw(p, side);
    return image;
}

// Callers pass a shape's own top and bottom, so the two colours span exactly that shape.
QLinearGradient Vertical(double top, double bottom, QColor a, QColor b) {
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return g;
}

// A round badge with a light rim, the base of the button icons.
void Badge(QPainter& p, double s, QColor light, QColor dark) {
    // The ellipse fills 88 % of the side inside a 6 % margin, which leaves room for the outer half
    // of the 4 % rim pen. At side 16 the ellipse spans 0.96 to 15.04 pixels, and the rim reaches
    // 0.64 to 15.36.
    const QRectF r(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    p.setPen(QPen(dark.darker(130), s * 0.04));
    p.setBrush(Vertical(r.top(), r.bottom(), light, dark));
    p.drawEllipse(r);
    // A gloss on the upper half.
    QPainterPath gloss;
    gloss.addEllipse(QRectF(s * 0.18, s * 0.1, s * 0.64, s * 0.42));
    p.setPen(Qt::NoPen);
    // The gloss fades from half-transparent white at its own top (0.1) to nothing at its bottom
    // (0.52), so only the upper part of the badge is brightened.
    p.setBrush(Vertical(s * 0.1, s * 0.52, QColor(255, 255, 255, 120), QColor(255, 255, 255, 0)));
    p.drawPath(gloss);
}

void Waves(QPainter& p, QPointF centre, double radius, double width, QColor colour, int count) {
    p.setBrush(Qt::NoBrush);
    // Draws count concentric arcs, from radius/count out to radius. Each opens upwards over 120
    // degrees, from 30 to 150, and Qt takes arc angles in sixteenths of a degree. Alpha drops 0.22
    // per ring: with count 3 the rings are 1.0, 0.78 and 0.56. It stays within 0 to 1 for a count
    // of up to five.
    for (int i = 1; i <= count; ++i) {
        const double r = radius * i / count;
        QColor c = colour;
        c.setAlphaF(static_cast<float>(1.0 - 0.22 * (i - 1)));
        p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
    }
}

// 128: the program. A radar detector's face: a dark rounded body with waves rising from a dot.
void ProgramIcon(QPainter& p, double s) {
    const QRectF body(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    p.setPen(QPen(QColor(10, 40, 70), s * 0.03));
    p.setBrush(Vertical(body.top(), body.bottom(), QColor(40, 140, 200), QColor(12, 52, 96)));
    p.drawRoundedRect(body, s * 0.2, s * 0.2);
    // The waves share their centre with the yellow dot at 70 % down, so they rise above it. The
    // innermost arc, at radius 0.14, clears the dot's 0.08.
    Waves(p, QPointF(s * 0.5, s * 0.7), s * 0.42, s * 0.07, QColor(255, 255, 255), 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 196, 60));
    p.drawEllipse(QPointF(s * 0.5, s * 0.7), s * 0.08, s * 0.08);
}

// 129: close. A red badge with a white cross.
void CloseIcon(QPainter& p, double s) {
    Badge(p, s, QColor(250, 110, 90), QColor(190, 30, 30));
    // The cross joins the corners of a square from 0.34 to 0.66 and is centred on the badge.
    p.setPen(QPen(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
    p.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
}

// 130: update. A green badge with an arrow going down onto a bar.
void UpdateIcon(QPainter& p, double s) {
    Badge(p, s, QColor(120, 220, 110), QColor(30, 130, 50));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath arrow;
    // One closed outline forms the arrow: a shaft 0.14 wide from y 0.22 to 0.45, then a head 0.38
    // wide whose tip at 0.66 stops just above the bar at 0.7.
    arrow.moveTo(s * 0.43, s * 0.22);
    arrow.lineTo(s * 0.57, s * 0.22);
    arrow.lineTo(s * 0.57, s * 0.45);
    arrow.lineTo(s * 0.69, s * 0.45);
    arrow.lineTo(s * 0.5, s * 0.66);
    arrow.lineTo(s * 0.31, s * 0.45);
    arrow.lineTo(s * 0.43, s * 0.45);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.drawRoundedRect(QRectF(s * 0.28, s * 0.7, s * 0.44, s * 0.08), s * 0.03, s * 0.03);
}

// 131: open. A yellow folder with a sheet in it.
void OpenIcon(QPainter& p, double s) {
    const QColor edge(150, 100, 10);
    p.setPen(QPen(edge, s * 0.03));
    p.setBrush(Vertical(s * 0.16, s * 0.84, QColor(240, 190, 70), QColor(200, 140, 30)));
    // Painted back to front: the back with its tab, then the white sheet, then the front flap. The
    // flap's slanted top at 0.44 covers the sheet's lower part (0.44 to 0.70), so the sheet seems
    // to stand inside.
    QPainterPath back;
    back.moveTo(s * 0.08, s * 0.84);
    back.lineTo(s * 0.08, s * 0.2);
    back.lineTo(s * 0.36, s * 0.2);
    back.lineTo(s * 0.44, s * 0.28);
    back.lineTo(s * 0.9, s * 0.28);
    back.lineTo(s * 0.9, s * 0.84);
    back.closeSubpath();
    p.drawPath(back);
    p.setPen(QPen(QColor(150, 150, 150), s * 0.02));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(s * 0.2, s * 0.34, s * 0.56, s * 0.36));
    p.setPen(QPen(edge, s * 0.03));
    p.setBrush(Vertical(s * 0.42, s * 0.84, QColor(255, 220, 110), QColor(232, 170, 40)));
    QPainterPath front;
    front.moveTo(s * 0.08, s * 0.84);
    front.lineTo(s * 0.18, s * 0.44);
    front.lineTo(s * 0.96, s * 0.44);
    front.lineTo(s * 0.9, s * 0.84);
    front.closeSubpath();
    p.drawPath(front);
}

// 142: configure. A steel-blue gear.
void ConfigureIcon(QPainter& p, double s) {
    const QPointF c(s * 0.5, s * 0.5);
    QPainterPath gear;
    const int teeth = 8;
    // The outline alternates tips (radius 0.44 for even i) and roots (0.34 for odd i), each over
    // an angle of pi/teeth, which gives 16 steps for 8 teeth. Two points per step make flat tops
    // and radial flanks. The 0.999 keeps a step's second point just short of the next step's
    // first. The minus half step centres the first tooth on angle 0.
    for (int i = 0; i < teeth * 2; ++i) {
        const double outer = i % 2 == 0 ? s * 0.44 : s * 0.34;
        for (int k = 0; k < 2; ++k) {
            const double a = (i + k * 0.999) * M_PI / teeth - M_PI / (teeth * 2);
            const QPointF point(c.x() + outer * std::cos(a), c.y() + outer * std::sin(a));
            if (i == 0 && k == 0) {
                gear.moveTo(point);
            } else {
                gear.lineTo(point);
            }
        }
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, s * 0.14, s * 0.14);
    p.setPen(QPen(QColor(30, 50, 80), s * 0.03));
    p.setBrush(Vertical(s * 0.06, s * 0.94, QColor(150, 180, 220), QColor(60, 90, 140)));
    // Subtracting the hole cuts a real gap through both the fill and the outline.
    p.drawPath(gear.subtracted(hole));
}

// 144: the banner, 500 x 233. A road at dusk with a detector on the dashboard sensing a radar
// beam ahead; its top and bottom rows share one colour, which fills the rest of the control.
QImage Banner() {
    const int w = 500;
    const int h = 233;
    // The image is opaque RGB and its pixels start undefined, so the sky must fill every pixel
    // before anything else is drawn.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor edge(14, 30, 54);

    // The stops at 0.62 and 0.63 give a sharp step from sunset orange to dark ground. That step
    // falls at the horizon, 0.625 of 233, or about 145.6 pixels down.
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, edge);
    sky.setColorAt(0.45, QColor(40, 86, 140));
    sky.setColorAt(0.62, QColor(236, 150, 90));
    sky.setColorAt(0.63, QColor(30, 36, 48));
    sky.setColorAt(1, QColor(22, 26, 34));
    p.fillRect(image.rect(), sky);

    // The sun behind the horizon and a range of hills.
    const double horizon = h * 0.625;
    // The sun is centred on the horizon at x 150, which is also the road's vanishing point, and
    // fades to transparent at radius 90.
    QRadialGradient sun(QPointF(150, horizon), 90);
    sun.setColorAt(0, QColor(255, 220, 150, 230));
    sun.setColorAt(1, QColor(255, 170, 100, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(150, horizon), 90, 90);
    QPainterPath hills;
    hills.moveTo(0, horizon);
    for (int x = 0; x <= w; x += 10) {
        // Two sines of different periods give an irregular ridge, on average 10 pixels above the
        // horizon and varying by up to 14. It is sampled every 10 pixels from 0 to 500 inclusive.
        hills.lineTo(x, horizon - 10 - 8 * std::sin(x / 37.0) - 6 * std::sin(x / 13.0 + 1));
    }
    hills.lineTo(w, horizon);
    hills.closeSubpath();
    p.setBrush(QColor(26, 40, 62));
    p.drawPath(hills);

    // The road in perspective, with its dashes.
    QPainterPath road;
    // The road is 12 pixels wide at the vanishing point and widens to run from x -50 to 360 at the
    // bottom row, past both sides of the visible strip.
    road.moveTo(150 - 6, horizon);
    road.lineTo(150 + 6, horizon);
    road.lineTo(w * 0.72, h);
    road.lineTo(-w * 0.1, h);
    road.closeSubpath();
    p.setBrush(QColor(58, 62, 72));
    p.drawPath(road);
    p.setPen(QPen(QColor(240, 210, 120), 1));
    for (int i = 0; i < 7; ++i) {
        // Squaring i/7 spaces the dashes in perspective: short and close near the horizon, longer
        // and further apart near the viewer. Each dash covers the first half of its slot, from t0
        // to t1, along the line from (150, horizon) to (155, h). Its width grows from 1 to about
        // 5.3 pixels (t1 up to 0.86).
        const double t0 = std::pow(i / 7.0, 2.0);
        const double t1 = std::pow((i + 0.5) / 7.0, 2.0);
        const QPointF a(150 + (w * 0.31 - 150) * t0, horizon + (h - horizon) * t0);
        const QPointF b(150 + (w * 0.31 - 150) * t1, horizon + (h - horizon) * t1);
        p.setPen(QPen(QColor(240, 210, 120), 1 + 5 * t1));
        p.drawLine(a, b);
    }

    // A radar post at the roadside sending its beam.
    p.setPen(QPen(QColor(200, 200, 210), 2));
    // The post at x 236 runs from 4 pixels below the horizon to 28 above, and its red head sits
    // just above that.
    p.drawLine(QPointF(236, horizon + 4), QPointF(236, horizon - 28));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 60, 60));
    p.drawRoundedRect(QRectF(229, horizon - 36, 14, 9), 2, 2);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 4; ++i) {
        p.setPen(QPen(QColor(255, 120, 120, 200 - 40 * i), 2));
        const double r = 10.0 * i;
        // Four 50-degree arcs point down and to the right (-70 to -20 degrees) around the head,
        // with alpha 160, 120, 80 and 40.
        p.drawArc(QRectF(236 - r, horizon - 32 - r, 2 * r, 2 * r), -70 * 16, 50 * 16);
    }

    // The detector on the dashboard, its display lit.
    const QRectF body(318, 120, 150, 62);
    p.setPen(QPen(QColor(8, 10, 14), 2));
    p.setBrush(Vertical(body.top(), body.bottom(), QColor(70, 76, 90), QColor(24, 26, 32)));
    p.drawRoundedRect(body, 14, 14);
    // The display keeps 14 pixels to the body's left and 40 to its right, which leaves room for
    // the two lamps at right - 20.
    const QRectF screen = body.adjusted(14, 12, -40, -14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(10, 24, 20));
    p.drawRoundedRect(screen, 4, 4);
    QFont digits(QStringLiteral("DejaVu Sans Mono"));
    digits.setPixelSize(20);
    digits.setBold(true);
    p.setFont(digits);
    p.setPen(QColor(90, 255, 160));
    p.drawText(screen, Qt::AlignCenter, QStringLiteral("K 24.1"));
    p.setBrush(QColor(255, 90, 70));
    p.drawEllipse(QPointF(body.right() - 20, body.top() + 22), 6, 6);
    p.setBrush(QColor(90, 200, 255));
    p.drawEllipse(QPointF(body.right() - 20, body.bottom() - 20), 6, 6);
    // The detector's waves are centred just above its top edge, 20 pixels left of its centre, so
    // they rise from the device.
    Waves(p, QPointF(body.center().x() - 20, body.top() - 2), 46, 3, QColor(120, 220, 255), 3);

    // The name.
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(40);
    name.setBold(true);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(name);
    // The name is drawn twice: first a translucent black copy 2 pixels down and right as a shadow,
    // then the light text over it.
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(QPointF(26, 62), QStringLiteral("Veltro"));
    p.setPen(QColor(245, 248, 255));
    p.drawText(QPointF(24, 60), QStringLiteral("Veltro"));
    QFont line(QStringLiteral("DejaVu Sans"));
    line.setPixelSize(13);
    line.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(line);
    p.setPen(QColor(190, 215, 245));
    p.drawText(QPointF(27, 82), QStringLiteral("RADAR  \u00b7  GPS  \u00b7  UPDATE"));

    // The same colour along the top and bottom rows.
    QLinearGradient fadeTop(0, 0, 0, 24);
    // Both fades grow opaque towards the image's outer rows on the edge colour, which is also the
    // sky's colour at the top, so the outermost rows end at that colour whatever was painted under
    // them.
    fadeTop.setColorAt(0, edge);
    fadeTop.setColorAt(1, QColor(edge.red(), edge.green(), edge.blue(), 0));
    p.fillRect(QRect(0, 0, w, 24), fadeTop);
    QLinearGradient fadeBottom(0, h - 30, 0, h);
    fadeBottom.setColorAt(0, QColor(edge.red(), edge.green(), edge.blue(), 0));
    fadeBottom.setColorAt(1, edge);
    p.fillRect(QRect(0, h - 30, w, 30), fadeBottom);
    return image;
}

bool Save(const QImage& image, const QString& path) {
    // A failed write is reported on stderr and returns false, so the caller can carry on with the
    // other files.
    if (image.save(path)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The output folder is the first argument, or the current folder when none is given. It must
    // already exist, since nothing here creates it.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    struct Icon {
        int id;
        Draw draw;
        QList<int> sides;
    };
    // Button icons are drawn at 16 to 48 pixels and the program icon up to 256. These are sides
    // the resource loader tries, named icon<id>-<side>.png.
    const QList<int> buttonSides{16, 24, 32, 48};
    const Icon icons[] = {
        {128, ProgramIcon, {16, 24, 32, 48, 64, 128, 256}},
        {129, CloseIcon, buttonSides},
        {130, UpdateIcon, buttonSides},
        {131, OpenIcon, buttonSides},
        {142, ConfigureIcon, buttonSides},
    };
    bool ok = true;
    for (const Icon& icon : icons) {
        for (int side : icon.sides) {
            // Save comes before && ok, so every file is still attempted after a failure; ok only
            // records whether all of them succeeded.
            ok = Save(Render(side, icon.draw),
                      out.filePath(QStringLiteral("icon%1-%2.png").arg(icon.id).arg(side))) &&
                 ok;
        }
    }
    ok = Save(Banner(), out.filePath(QStringLiteral("bitmap144.png"))) && ok;
    // The exit status is 1 when any image failed to save.
    return ok ? 0 : 1;
}
