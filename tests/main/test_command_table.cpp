// The main window's command table: each row declares its handler exactly when the command has one,
// and no source but the table spells a command's name.
#include "main/zqCommandTable.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(CommandTable, EveryBoundRowNamesItsHandlerAndNoOtherRowDoes)
{
    const QList<TzqCommandRow> &rows = TzqCommandTable::Rows();
    ASSERT_EQ(rows.size(), qsizetype(TzqCommand::Count));
    qint32 bound = 0;
    for (const TzqCommandRow &row : rows) {
        const std::string what = TzqCommandTable::Name(row.Id).toStdString();
        if (row.Handler.Kind == TzqCommandHandler::Bound) {
            ++bound;
            EXPECT_NE(row.Handler.Fn, nullptr) << what << " is bound without a handler";
        } else {
            EXPECT_EQ(row.Handler.Fn, nullptr) << what << " has a handler its row does not run";
            EXPECT_EQ(row.Handler.Arg, 0) << what;
        }
    }
    EXPECT_GT(bound, 0);
    // The zone-zoom steps share one handler: each sets the factor its caption shows.
    const QList<TzqCommand> steps = TzqCommandTable::Children(TzqCommand::ZoomToZonesButton);
    ASSERT_EQ(steps.size(), 10);
    const TzqCommandFn zoneZoom = TzqCommandTable::Row(steps.first()).Handler.Fn;
    for (const TzqCommand step : steps) {
        const TzqCommandRow &row = TzqCommandTable::Row(step);
        EXPECT_EQ(row.Handler.Fn, zoneZoom) << row.Caption;
        EXPECT_EQ(QString::number(row.Handler.Arg) + u'%', QString::fromLatin1(row.Caption));
    }
}

// Every key is one Qt reads (a misspelt name would bind nothing) and the tool tip names it.
TEST(CommandTable, EveryKeyIsReadAndNamedInItsToolTip)
{
    qint32 keyed = 0;
    for (const TzqCommandRow &row : TzqCommandTable::Rows()) {
        const std::string what = TzqCommandTable::Name(row.Id).toStdString();
        const QList<QKeySequence> &keys = TzqCommandTable::Keys(row.Id);
        EXPECT_EQ(keys.isEmpty(), !row.Key.Sequences) << what;
        keyed += keys.isEmpty() ? 0 : 1;
        for (const QKeySequence &key : keys) {
            ASSERT_EQ(key.count(), 1) << what;
            EXPECT_NE(key[0].key(), Qt::Key_unknown) << what;
            EXPECT_TRUE(TzqCommandTable::KeyText(row.Id).contains(key.toString(QKeySequence::NativeText)))
                << what;
        }
    }
    EXPECT_GT(keyed, 30);
    EXPECT_EQ(TzqCommandTable::KeyText(TzqCommand::ScanProfilesMItem), u"Alt+1 ... Alt+0");
}

// A command's name spelled in a string elsewhere would bind by a name the table cannot check. The
// one exception: the file frame's form names its own two profile buttons and its list's entries
// (its translation keys), a layer below the window, which reaches them as controls, not by name.
TEST(CommandTable, NoSourceButTheTableSpellsACommandName)
{
    QSet<QString> names;
    for (const TzqCommandRow &row : TzqCommandTable::Rows())
        names.insert(TzqCommandTable::Name(row.Id));
    QSet<QString> formsOwn{QStringLiteral("FileFrameUnit.cpp:NewProfileButton"),
                           QStringLiteral("FileFrameUnit.cpp:DeleteProfileButton")};
    for (const TzqCommandRow &row : TzqCommandTable::Rows())
        if (row.Kind == TzqCommandKind::PagerItem)
            formsOwn.insert(QStringLiteral("FileFrameUnit.cpp:") + TzqCommandTable::Name(row.Id));
    static const QRegularExpression literal(QStringLiteral(R"re("([A-Za-z_][A-Za-z0-9_]*)")re"));
    QStringList spelled;
    qint32 files = 0;
    QDirIterator it(QStringLiteral(ZQ_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file = QFileInfo(path).fileName();
        if (file.startsWith(u"zqCommandTable."))
            continue;
        QFile source(path);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        const QString text = QString::fromUtf8(source.readAll());
        for (const QRegularExpressionMatch &m : literal.globalMatch(text)) {
            const QString name = m.captured(1);
            if (names.contains(name) && !formsOwn.contains(file + u':' + name))
                spelled.append(path.mid(qsizetype(sizeof(ZQ_SOURCE_DIR))) + u':' + name);
        }
    }
    EXPECT_GT(files, 100) << "the sources were not found";
    EXPECT_TRUE(spelled.isEmpty()) << "command names spelled outside the table: "
                                   << spelled.join(u' ').toStdString();
}

} // namespace
} // namespace zq
