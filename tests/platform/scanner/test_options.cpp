/*
 * Checks how scanner options are turned into values, text and editors. The first two tests call
 * the conversion functions directly and need no device. The dialog tests read option descriptors
 * from the SANE test device, build an OptionsDialog from them and compare what the editors hold
 * with what options() gives back. The last test swaps the prompter shared by the program and has
 * to put it back.
 */
#include "platform/scanner/OptionsDialog.h"
#include "platform/scanner/SaneDriver.h"
#include "support/SaneTestDevice.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <gtest/gtest.h>

namespace zq {
namespace {

using namespace Qt::StringLiterals;

// Maps -100..100 percent onto minimum..maximum, with 0 percent in the middle. The expected values
// for 0..255 fit a middle of 127: 50 percent gives 127 + 63.5 = 190.5, rounded to the even 190,
// and 30 percent gives 127 + 38.1, so 165. Percentages beyond the limits end at the nearest bound
// (200 gives 100, -150 gives 0), and an empty range gives its single value.
TEST(ScannerOptions, SpreadOverRange)
{
    struct Case
    {
        int percent, minimum, maximum, expected;
    };
    const Case cases[] = {
        {0, 0, 1000, 500},     {100, 0, 1000, 1000}, {-100, 0, 1000, 0}, {50, 0, 255, 190}, // 190.5 to even
        {30, 0, 255, 165},     {200, 0, 100, 100},   {-150, 0, 100, 0},  {0, -100, 100, 0},
        {100, -100, 100, 100}, {0, 0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scanner::SpreadOverRange(c.percent, c.minimum, c.maximum), c.expected)
            << c.percent << " of " << c.minimum << ".." << c.maximum;
}

TEST(ScannerOptions, ValuesSurviveTheirTextForm)
{
    const QList<scanner::OptionValue> values = {
        {QStringLiteral("mode"), -1, QStringLiteral("Color")},
        {QStringLiteral("swdeskew"), -1, true},
        {QStringLiteral("resolution"), -1, 300},
        {QStringLiteral("br-x"), -1, 215.9},
        {QStringLiteral("gamma"), -1, QVariantList{1, 2, 3}},
        {QStringLiteral("string"), -1, QStringLiteral("50% off\r\nnext=line")},
        {QString(), 4, 1}, // no name: not kept
    };
    // Percent signs and line breaks inside a value are escaped, since a raw line break would end
    // the entry early. The '=' in "next=line" stays as it is, so reading has to split at the first
    // '=' of a line.
    const QString text = scanner::OptionValuesToText(values);
    EXPECT_EQ(text,
              QStringLiteral("mode=Color\r\nswdeskew=1\r\nresolution=300\r\nbr-x=215.9\r\ngamma=1,2,3\r\n"
                             "string=50%25 off%0D%0Anext=line\r\n"));
    // A line without '=' and a line with an empty name are skipped, which leaves the six named
    // values.
    const QList<scanner::OptionValue> back =
        scanner::OptionValuesFromText(text + QStringLiteral("garbage\r\n=x\r\n"));
    // Stops the test here on a wrong count, as the indexes below would run past the list.
    ASSERT_EQ(back.size(), 6);
    EXPECT_EQ(back[0].name, u"mode"_s);
    EXPECT_EQ(back[3].value.toString(), u"215.9"_s);
    EXPECT_EQ(back[5].value.toString(), u"50% off\r\nnext=line"_s);
}

class OptionsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZQ_REQUIRE_PEER(test::SaneTestDevice::available(), "SANE test backend (sane-utils)");
    }

    // Gives a reference into the list passed in, so that list must outlive the result. An unknown
    // name gives an empty static descriptor, which keeps the reference valid.
    static const scanner::OptionDescriptor &named(const QList<scanner::OptionDescriptor> &list,
                                                  const char *name)
    {
        static const scanner::OptionDescriptor none;
        for (const auto &o : list) {
            if (o.name == QLatin1String(name))
                return o;
        }
        return none;
    }

    test::SaneTestDevice device{"enable-test-options true\n"};
};

TEST_F(OptionsDialogTest, EditorsFollowTheDescriptors)
{
    const QList<scanner::OptionDescriptor> options =
        scanner::SaneDriver().capabilities(test::SaneTestDevice::deviceName()).options;
    scanner::OptionsDialog dialog(options);
    struct Case
    {
        const char *name;
        // As QMetaObject::className() gives it; compared as text.
        const char *editorClass; // null: no editor
        bool enabled;
    };
    const Case cases[] = {
        {"mode", "QComboBox", true},
        {"resolution", "QDoubleSpinBox", true},
        {"int-constraint-range", "QSpinBox", true},
        {"hand-scanner", "QCheckBox", true},
        {"three-pass", "QCheckBox", false}, // inactive in grey mode
        {"fixed-constraint-range", "QDoubleSpinBox", true},
        {"string", "QLineEdit", true},
        {"int-constraint-array", "QLineEdit", true},
        {"bool-soft-detect", "QCheckBox", false}, // read-only
        {"button", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *editor = dialog.editorFor(QString::fromLatin1(c.name));
        if (!c.editorClass) {
            EXPECT_EQ(editor, nullptr);
            continue;
        }
        // Ends the test on a missing editor before it is dereferenced.
        ASSERT_NE(editor, nullptr);
        EXPECT_STREQ(editor->metaObject()->className(), c.editorClass);
        EXPECT_EQ(editor->isEnabled(), c.enabled);
    }

    // What the editors hold becomes the options' values; disabled editors keep the device's.
    qobject_cast<QComboBox *>(dialog.editorFor(u"mode"_s))->setCurrentText(u"Color"_s);
    qobject_cast<QDoubleSpinBox *>(dialog.editorFor(u"resolution"_s))->setValue(300);
    // A spin box clamps to its range, so 100 must lie within the option's limits to come back
    // unchanged.
    qobject_cast<QSpinBox *>(dialog.editorFor(u"int-constraint-range"_s))->setValue(100);
    qobject_cast<QCheckBox *>(dialog.editorFor(u"hand-scanner"_s))->setChecked(true);
    // Blanks around the numbers are accepted and the entry "x" is dropped, so the list becomes 1,
    // 2, 3.
    qobject_cast<QLineEdit *>(dialog.editorFor(u"int-constraint-array"_s))->setText(u"1, 2,x,3"_s);
    const QList<scanner::OptionDescriptor> edited = dialog.options();
    EXPECT_EQ(named(edited, "mode").value, QVariant(u"Color"_s));
    EXPECT_EQ(named(edited, "resolution").value, QVariant(300.0));
    EXPECT_EQ(named(edited, "int-constraint-range").value, QVariant(100));
    EXPECT_EQ(named(edited, "hand-scanner").value, QVariant(true));
    EXPECT_EQ(named(edited, "int-constraint-array").value, QVariant(QVariantList{1, 2, 3}));
    EXPECT_EQ(named(edited, "bool-soft-detect").value, named(options, "bool-soft-detect").value);
}

TEST_F(OptionsDialogTest, PrompterIsReplaceable)
{
    // Stands in for the dialog: it records the title and edits the caller's list in place, as
    // EditOptions takes it by reference.
    struct Answer : scanner::OptionsPrompter
    {
        bool EditOptions(QWidget *, const QString &title, QList<scanner::OptionDescriptor> &options) override
        {
            seenTitle = title;
            for (auto &o : options) {
                if (o.name == QLatin1String("mode"))
                    o.value = QStringLiteral("Color");
            }
            return true;
        }
        QString seenTitle;
    };
    auto answer = std::make_shared<Answer>();
    scanner::SetOptionsPrompter(answer);
    QList<scanner::OptionDescriptor> options =
        scanner::SaneDriver().capabilities(test::SaneTestDevice::deviceName()).options;
    EXPECT_TRUE(scanner::CurrentOptionsPrompter()->EditOptions(nullptr, u"test:0"_s, options));
    EXPECT_EQ(answer->seenTitle, u"test:0"_s);
    EXPECT_EQ(named(options, "mode").value, QVariant(u"Color"_s));
    // Passing null removes the test's prompter, so tests that run later in the same process do not
    // get it. The checks above are EXPECTs, which let the test reach this line even when they
    // fail.
    scanner::SetOptionsPrompter(nullptr);
    EXPECT_NE(scanner::CurrentOptionsPrompter(), answer);
}

} // namespace
} // namespace zq
