#pragma once

// Each case of a widget test ends with no keyboard modifier held. QTest's release of Ctrl, Shift
// or Alt still carries that modifier (as the key's own release does), and with no further input
// the application goes on believing it held: code asking QGuiApplication::keyboardModifiers() in
// the next case would see a Ctrl nobody presses. A keyboard's next event carries none; so does
// the release sent here.

#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

namespace zq::test {

class ModifiersReleasedAfterEachCase : public ::testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        if (QGuiApplication::keyboardModifiers() == Qt::NoModifier)
            return;
        QWidget receiver;
        QTest::keyRelease(&receiver, Qt::Key_Control);
    }
};

// For a test program's main, after its QApplication exists.
inline void ReleaseModifiersAfterEachCase()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModifiersReleasedAfterEachCase);
}

} // namespace zq::test
