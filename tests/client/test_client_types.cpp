/*
 * Checks, in separate tests with no shared state, how the client judges a file viewable from its
 * extension, how the event scripter holder owns its scripter and guards it with a lock, and what a
 * new table cell holds before anything is set.
 */
#include "client/zqDovraZQT.h"

#include <gtest/gtest.h>

namespace zq::dovra {
namespace {

TEST(ClientTypesTest, ViewableFilesByExtensionOrBareExtension)
{
    struct Case
    {
        const char16_t *name;
        bool viewable;
    };
    // Case is ignored and the last dot decides, so archive.tar.gz is judged by gz. A bare
    // extension needs its dot: .png passes, pdf does not.
    const Case cases[] = {
        {u"Scan0001.PDF", true},
        {u".png", true},
        {u"/home/u/in/page.tif", true},
        {u"photo.JfIf", true},
        {u"letter.docx", false},
        {u"pdf", false},
        {u"", false},
        {u"archive.tar.gz", false},
        {u"dds", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsViewableFile(QString::fromUtf16(c.name)), c.viewable)
            << QString::fromUtf16(c.name).toStdString();
}

struct ScripterProbe : TzqClientScripter
{
    explicit ScripterProbe(bool &freed) : m_freed(freed) {}
    ~ScripterProbe() override { m_freed = true; }
    // Refers to the test's own flag, which must outlive the probe because the destructor writes to
    // it.
    bool &m_freed;
};

TEST(ClientTypesTest, EventScripterOwnsItsScripterAndRefusesANestedRun)
{
    bool freed = false;
    {
        TzqEventScripter holder(std::make_unique<ScripterProbe>(freed));
        EXPECT_TRUE(holder.ScriptTag.isEmpty());
        ASSERT_TRUE(holder.Lock.TryEnter());
        // A nested event of the same holder finds it taken and runs elsewhere.
        EXPECT_FALSE(holder.Lock.TryEnter());
        holder.Lock.Leave();
        EXPECT_TRUE(holder.Lock.TryEnter());
        holder.Lock.Leave();
    }
    EXPECT_TRUE(freed);
    // A holder whose scripter was never made goes without trouble.
    TzqEventScripter empty;
    EXPECT_EQ(empty.Scripter, nullptr);
}

TEST(ClientTypesTest, FreshTableCell)
{
    // Nothing is passed in, so these values come from the type's own initialisers.
    const TzqTableIndexField cell;
    EXPECT_EQ(cell.State, zqFS_None);
    EXPECT_FALSE(cell.Errors);
    EXPECT_TRUE(cell.Message.isEmpty());
    EXPECT_EQ(cell.Zone.Width, 0);
    EXPECT_EQ(cell.ZonePage, 0);
    EXPECT_FALSE(cell.CheckBox);
}

} // namespace
} // namespace zq::dovra
