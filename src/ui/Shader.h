#pragma once

// A panel that paints a two-colour gradient (optionally two mirrored halves) behind its child
// controls and its caption. Threads: the GUI thread.

#include "text/zqTypes.h"

#include <QtWidgets/QWidget>

namespace zq {

enum TTMSStyle {
    tsOffice2003Blue,
    tsOffice2003Silver,
    tsOffice2003Olive,
    tsOffice2003Classic,
    tsOffice2007Luna,
    tsOffice2007Obsidian,
    tsWindowsXP,
    tsWhidbey,
    tsCustom,
    tsOffice2007Silver,
    tsWindowsVista,
    tsWindows7,
    tsTerminal,
    tsOffice2010Blue,
    tsOffice2010Silver,
    tsOffice2010Black,
    tsWindows8,
    tsOffice2013White,
    tsOffice2013LightGray,
    tsOffice2013Gray,
    tsWindows10,
    tsOffice2016White,
    tsOffice2016Gray,
    tsOffice2016Black
};

class TShader : public QWidget
{
public:
    explicit TShader(QWidget *Parent = nullptr);

    TColor FromColor() const { return FFromColor; }
    void SetFromColor(TColor Value) { setColor(FFromColor, Value); }
    TColor ToColor() const { return FToColor; }
    void SetToColor(TColor Value) { setColor(FToColor, Value); }
    TColor FromColorMirror() const { return FFromColorMirror; }
    void SetFromColorMirror(TColor Value) { setColor(FFromColorMirror, Value); }
    TColor ToColorMirror() const { return FToColorMirror; }
    void SetToColorMirror(TColor Value) { setColor(FToColorMirror, Value); }
    quint16 Steps() const { return FSteps; }
    void SetSteps(quint16 Value);
    // True: left to right; False: top to bottom.
    bool Direction() const { return FDirection; }
    void SetDirection(bool Value);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &Value);
    Qt::Alignment CaptionAlignment() const { return FAlignment; }
    void SetCaptionAlignment(Qt::Alignment Value);

    // The version number as its four bytes from the highest: "1.4.2.0".
    static QString Version();
    static quint32 GetVersionNr() { return 17039872; }

    // The four colours of a style; tsCustom keeps them.
    void SetComponentStyle(TTMSStyle AStyle);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setColor(TColor &field, TColor value);

    TColor FFromColor = 16711680;
    TColor FToColor = 0;
    TColor FFromColorMirror;
    TColor FToColorMirror;
    quint16 FSteps = 20;
    bool FDirection = false;
    QString FCaption;
    Qt::Alignment FAlignment = Qt::AlignHCenter;
};

} // namespace zq
