/*
 * Builds one densely filled queue record and compares two records field by field, so a test can
 * write the record in some form, read it back and find what was lost. richRecord() fills texts,
 * typed fields, a table and two blobs with values that are easy to damage, such as line breaks,
 * markup characters, a null cell and zero bytes. expectSameDocument() compares the plain fields
 * itself and hands the fields, table and blobs to the narrower helpers, which pair items by
 * position. The fixture supplies the tools and the private folders they work in.
 */
#pragma once

// A rich document record for the round trips of every form, and the comparison
// of what the forms carry.

#include "queue/zqQueueManager.h"
#include "support/TempDir.h"

#include <QtCore/QFile>

#include <memory>

#include <gtest/gtest.h>

namespace zq::test {

// Tools whose installation lives in a private folder and whose temporary blob
// folder is the test's own folder DIR.
class QueueToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the tools are constructed, so they find the private folder whether they look
        // it up at construction or later.
        qputenv("TALVOSYS", m_install.path().toUtf8());
        tools = std::make_unique<TzqQueueTools>();
        // TempDir's path gets a closing slash here, so a file name can be appended to BlobTempPath
        // directly.
        tools->BlobTempPath = dir.path() + u'/';
    }
    // The environment belongs to the whole process, so a variable left behind would send later
    // tests to a folder that is gone.
    void TearDown() override { qunsetenv("TALVOSYS"); }

    TempDir m_install;
    TempDir dir;
    // Declared after the two folders and so destroyed before them: the tools never outlive the
    // folders they point to.
    std::unique_ptr<TzqQueueTools> tools;
};

// Right and Bottom are derived, so the six values agree: zoneOf(10, 20, 300, 40) gives Right 310
// and Bottom 60.
inline TRelRect zoneOf(double left, double top, double width, double height)
{
    TRelRect r;
    r.Left = left;
    r.Top = top;
    r.Width = width;
    r.Height = height;
    r.Right = left + width;
    r.Bottom = top + height;
    return r;
}

// Fields of several types with alternatives, a table with an empty cell, one
// blob embedded and one by reference (its file in FOLDER).
inline TDocumentQueueRecord richRecord(const QString &folder)
{
    TDocumentQueueRecord r;
    // Comes before the assignments, so fields that are not set below have defined values and the
    // initialisation cannot wipe out what was set.
    InitQueueRecord(r);
    r.Id = TIdType("0123456789ABCDEF0123456789ABCDEF");
    r.StackId = TIdType("FEDCBA9876543210FEDCBA9876543210");
    r.Version = 3;
    r.Repository = QStringLiteral("/ZQYONX/inbox");
    r.State = zqQS_OnHold;
    r.Task = TzqQueueTask::zqQT_Felgar;
    r.Retries = 0;
    // A leap day with milliseconds: a form that rounds to seconds or mishandles 29 February shows
    // up in the exact date comparison.
    r.CreationDate = rtl::EncodeDateTime(2024, 2, 29, 13, 14, 15, 123);
    r.ChangeDate = rtl::EncodeDateTime(2024, 3, 1, 8, 0, 0, 0);
    r.RetryDate = rtl::EncodeDateTime(2024, 3, 2, 23, 59, 59, 999);
    r.CheckSum = TIdType("00112233445566778899AABBCCDDEEFF");
    r.Priority = 7;
    r.UserName = QStringLiteral("anna@example.org");
    r.Client = QStringLiteral("scan-07");
    r.Application = QStringLiteral("Invoices");
    r.Origin = QStringLiteral("/ZQYONX/in");
    // The umlaut tests the text encoding, and & and < need escaping in markup, so a form that
    // writes them raw or escapes them twice fails.
    r.Project = QStringLiteral("Pr\u00fcfung & <Test>");
    r.Destination = QStringLiteral("archive");
    r.ExportTitle = QStringLiteral("Invoice 4711");
    r.ExportService = QStringLiteral("exporter");
    // A carriage return with a line feed has to survive as both characters; parsers that normalise
    // line ends would return one.
    r.EngineBuffer = QStringLiteral("engine\r\nbuffer");
    r.ScriptBuffer = QStringLiteral("script \"quoted\"");
    r.ConvertScheme = QStringLiteral("conv");
    r.ScriptScheme = QStringLiteral("scr");
    r.PostScriptScheme = QStringLiteral("post");
    r.ExportScheme = QStringLiteral("exp");
    r.Language = QByteArrayLiteral("DE");
    r.Subject = QStringLiteral("ACME 4711");
    r.Messages = QStringLiteral("checked \u20ac");

    // The returned index is the field's place in MetaData and is used below to attach the
    // alternatives. The confidences here, such as 87.5 and 40.25, are exact in binary, which suits
    // the comparison without tolerance.
    const qint32 name = SetQueueMetaField(r, QStringLiteral("Name"), QStringLiteral("NAME_EXT"),
                                          rtl::Variant(QStringLiteral("M\u00fcller GmbH")), rtl::varOleStr,
                                          false, 87.5, zoneOf(10, 20, 300, 40), 1);
    TzqAlternativeValue alt;
    alt.VarValue = rtl::Variant(QStringLiteral("Mueller GmbH"));
    alt.Value = QStringLiteral("Mueller GmbH");
    alt.VarType = rtl::varOleStr;
    alt.Confidence = 40.25;
    alt.Page = 1;
    alt.Zone = zoneOf(10, 20, 290, 40);
    r.MetaData[name].Alternatives.append(alt);
    // The appended alternative is a copy, so the same variable serves again. All six members are
    // set anew, or values of the first one would carry over. This one is a number under a text
    // field, so the type has to be kept per alternative.
    alt.VarValue = rtl::Variant(qint64(4711));
    alt.Value = QStringLiteral("4711");
    alt.VarType = rtl::varInt64;
    alt.Confidence = 100;
    alt.Page = 0;
    alt.Zone = TRelRect();
    r.MetaData[name].Alternatives.append(alt);
    SetQueueMetaField(r, QStringLiteral("Amount"), QStringLiteral("Amount"), rtl::Variant(1234.5),
                      rtl::varDouble, false, 100, TRelRect(), 0);
    // A negative whole number with its own type: it has to come back as an integer and not as text
    // or a double.
    SetQueueMetaField(r, QStringLiteral("Count"), QStringLiteral("Count"), rtl::Variant(qint64(-42)),
                      rtl::varInt64, false, 99, TRelRect(), 2);
    SetQueueMetaField(r, QStringLiteral("Paid"), QString(), rtl::Variant(true), rtl::varBoolean, false, 100,
                      TRelRect(), 0);
    SetQueueMetaField(r, QStringLiteral("Due"), QStringLiteral("DueDate"),
                      rtl::Variant(rtl::EncodeDateTime(2024, 4, 30, 12, 30, 0, 0)), rtl::varDate, false, 100,
                      TRelRect(), 0);
    SetQueueMetaField(r, QStringLiteral("Note"), QString(), rtl::Variant(QStringLiteral("a \"b\" <c> & d")),
                      rtl::varOleStr, false, 100, TRelRect(), 0);

    // Cells have no names of their own; a cell belongs to the header entry at the same position,
    // so the order here must match the one in row.Columns below.
    r.MetaTableData.Header = {{QStringLiteral("Pos"), QStringLiteral("POSITION"), rtl::varOleStr},
                              {QStringLiteral("Price"), QStringLiteral("Price"), rtl::varDouble}};
    // The first row gets "first", 9.25, page 1 and a zone with top 100; the second gets a null
    // cell, 10.25, page 2 and top 120. Different values let the comparison notice swapped rows.
    for (int i = 0; i < 2; ++i) {
        TzqMetaTableDataRow row;
        row.Confidence = i == 0 ? 100 : 75.5;
        row.Page = i + 1;
        row.Zone = zoneOf(5, 100 + 20 * i, 500, 18);
        TzqMetaTableDataColumnField pos;
        // Null and not an empty string, so a form has to keep the difference between no value and
        // an empty one.
        pos.Value = i == 0 ? rtl::Variant(QStringLiteral("first")) : rtl::Variant::Null();
        pos.Confidence = 100;
        TzqMetaTableDataColumnField price;
        price.Value = rtl::Variant(9.25 + i);
        price.Confidence = 66.5;
        price.Page = i + 1;
        price.Zone = zoneOf(400, 100 + 20 * i, 60, 18);
        row.Columns = {pos, price};
        r.MetaTableData.Rows.append(row);
    }

    // The content holds a zero byte, at which a plain C string would end. sizeof counts the whole
    // literal, and taking off its terminator leaves 18 bytes.
    SetQueueBlob(r, QString(), QStringLiteral("page1.pdf"),
                 QByteArray("%PDF-1.4 \x00\x01\xff bytes", sizeof("%PDF-1.4 \x00\x01\xff bytes") - 1),
                 QString(), QStringLiteral(".pdf"), false, QString(), QStringLiteral("invoice"),
                 QByteArrayLiteral("B1"), -1, -1, zqCM_None);
    const QString source = folder + QStringLiteral("/source.tif");
    QFile f(source);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray("II*\x00 tiff bytes", sizeof("II*\x00 tiff bytes") - 1));
    // Closed before the next call, so the file is complete on disk when SetQueueBlob is given its
    // path.
    f.close();
    SetQueueBlob(r, source, QString(), QByteArray(), QString(), QString(), true, folder, QString(),
                 QByteArrayLiteral("B2"), -1, 10, zqCM_AES256);
    // Relies on the two calls above having added the blobs in order. Fixed dates keep the record
    // the same in every run, although the source file is created anew each time.
    r.Blobs[0].BlobDate = rtl::EncodeDateTime(2024, 1, 2, 3, 4, 5, 6);
    r.Blobs[0].PageCount = 2;
    r.Blobs[1].BlobDate = rtl::EncodeDateTime(2024, 1, 3, 0, 0, 0, 0);
    r.Blobs[1].PageCount = 1;
    return r;
}

inline void expectSameZone(const TRelRect &a, const TRelRect &b, const char *what)
{
    // Compares the derived edges as well as the sizes, so a form that stores only some of them
    // must restore the rest exactly.
    EXPECT_EQ(a.Left, b.Left) << what;
    EXPECT_EQ(a.Top, b.Top) << what;
    EXPECT_EQ(a.Right, b.Right) << what;
    EXPECT_EQ(a.Bottom, b.Bottom) << what;
    EXPECT_EQ(a.Width, b.Width) << what;
    EXPECT_EQ(a.Height, b.Height) << what;
}

inline void expectSameMetaData(const TzqMetaData &a, const TzqMetaData &b)
{
    // Stops before the loop if the sizes differ, since at() must not go past the end. It leaves
    // only this helper; the caller continues with its other comparisons.
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const TzqMetaField &x = a.at(i), &y = b.at(i);
        SCOPED_TRACE(x.IntField.toStdString());
        EXPECT_EQ(x.IntField, y.IntField);
        EXPECT_EQ(x.ExtField, y.ExtField);
        // The text and the typed value are stored side by side, so both are compared: one may
        // survive where the other is lost.
        EXPECT_EQ(x.Value, y.Value);
        EXPECT_TRUE(x.VarValue == y.VarValue) << y.Value.toStdString();
        EXPECT_EQ(x.VarType, y.VarType);
        EXPECT_EQ(x.Confidence, y.Confidence);
        EXPECT_EQ(x.Page, y.Page);
        expectSameZone(x.Zone, y.Zone, "field zone");
        ASSERT_EQ(x.Alternatives.size(), y.Alternatives.size());
        for (qsizetype j = 0; j < x.Alternatives.size(); ++j) {
            const TzqAlternativeValue &p = x.Alternatives.at(j), &q = y.Alternatives.at(j);
            EXPECT_EQ(p.Value, q.Value);
            EXPECT_TRUE(p.VarValue == q.VarValue);
            EXPECT_EQ(p.VarType, q.VarType);
            EXPECT_EQ(p.Confidence, q.Confidence);
            EXPECT_EQ(p.Page, q.Page);
            expectSameZone(p.Zone, q.Zone, "alternative zone");
        }
    }
}

inline void expectSameTable(const TzqMetaTableData &a, const TzqMetaTableData &b)
{
    ASSERT_EQ(a.Header.size(), b.Header.size());
    for (qsizetype i = 0; i < a.Header.size(); ++i) {
        EXPECT_EQ(a.Header.at(i).Name, b.Header.at(i).Name);
        EXPECT_EQ(a.Header.at(i).ExtName, b.Header.at(i).ExtName);
        EXPECT_EQ(a.Header.at(i).VarType, b.Header.at(i).VarType);
    }
    ASSERT_EQ(a.Rows.size(), b.Rows.size());
    for (qsizetype r = 0; r < a.Rows.size(); ++r) {
        const TzqMetaTableDataRow &x = a.Rows.at(r), &y = b.Rows.at(r);
        EXPECT_EQ(x.Confidence, y.Confidence);
        EXPECT_EQ(x.Page, y.Page);
        expectSameZone(x.Zone, y.Zone, "row zone");
        ASSERT_EQ(x.Columns.size(), y.Columns.size());
        for (qsizetype c = 0; c < x.Columns.size(); ++c) {
            const TzqMetaTableDataColumnField &p = x.Columns.at(c), &q = y.Columns.at(c);
            // Checked on its own, so a null cell that comes back as an empty value is noticed
            // however VarSameValue treats null.
            EXPECT_EQ(rtl::VarIsNull(p.Value), rtl::VarIsNull(q.Value)) << r << "/" << c;
            EXPECT_TRUE(rtl::VarSameValue(p.Value, q.Value)) << r << "/" << c;
            EXPECT_EQ(p.Confidence, q.Confidence) << r << "/" << c;
            EXPECT_EQ(p.Page, q.Page) << r << "/" << c;
            expectSameZone(p.Zone, q.Zone, "cell zone");
        }
    }
}

// What every form carries of a blob (links are where the reader found the file).
inline void expectSameBlobs(const TzqBlobs &a, const TzqBlobs &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const TzqBlob &x = a.at(i), &y = b.at(i);
        EXPECT_EQ(x.Id, y.Id);
        EXPECT_EQ(x.BlobName, y.BlobName);
        EXPECT_EQ(x.DocType, y.DocType);
        EXPECT_EQ(x.MimeType, y.MimeType);
        EXPECT_EQ(x.Extension, y.Extension);
        EXPECT_EQ(x.BlobSize, y.BlobSize);
        // Compares the raw number behind the date, so even a difference below a second fails.
        EXPECT_EQ(double(x.BlobDate), double(y.BlobDate));
        EXPECT_EQ(x.PageCount, y.PageCount);
        EXPECT_EQ(x.Encryption, y.Encryption);
        // Only encrypted blobs are held to the same DataSize, and the first argument decides. In
        // the record from richRecord() that is the second blob.
        if (x.Encryption != zqCM_None) {
            EXPECT_EQ(x.DataSize, y.DataSize);
        }
        EXPECT_EQ(x.BlobRefId, y.BlobRefId);
        EXPECT_EQ(x.BlobData, y.BlobData);
    }
}

// The whole record as a form with options carries it.
inline void expectSameDocument(const TDocumentQueueRecord &a, const TDocumentQueueRecord &b)
{
    EXPECT_EQ(a.Id, b.Id);
    EXPECT_EQ(a.StackId, b.StackId);
    EXPECT_EQ(a.Version, b.Version);
    EXPECT_EQ(a.Repository, b.Repository);
    EXPECT_EQ(a.State, b.State);
    EXPECT_EQ(a.Task, b.Task);
    EXPECT_EQ(double(a.CreationDate), double(b.CreationDate));
    EXPECT_EQ(double(a.ChangeDate), double(b.ChangeDate));
    EXPECT_EQ(double(a.RetryDate), double(b.RetryDate));
    EXPECT_EQ(a.CheckSum, b.CheckSum);
    EXPECT_EQ(a.KeyHash, b.KeyHash);
    EXPECT_EQ(a.Priority, b.Priority);
    // Pointers to members let one loop compare all the plain text fields. Only QString members fit
    // the array, so Language, a byte array, is compared separately. A text field added to the
    // record is not compared until it is listed here.
    const QString TDocumentQueueRecord::*texts[] = {
        &TDocumentQueueRecord::UserName,         &TDocumentQueueRecord::Client,
        &TDocumentQueueRecord::Application,      &TDocumentQueueRecord::Origin,
        &TDocumentQueueRecord::Project,          &TDocumentQueueRecord::Destination,
        &TDocumentQueueRecord::ExportTitle,      &TDocumentQueueRecord::ExportService,
        &TDocumentQueueRecord::EngineBuffer,     &TDocumentQueueRecord::ScriptBuffer,
        &TDocumentQueueRecord::ConvertScheme,    &TDocumentQueueRecord::ScriptScheme,
        &TDocumentQueueRecord::PostScriptScheme, &TDocumentQueueRecord::ExportScheme,
        &TDocumentQueueRecord::Subject,          &TDocumentQueueRecord::Messages};
    for (const auto text : texts)
        EXPECT_EQ(a.*text, b.*text);
    EXPECT_EQ(a.Language, b.Language);
    expectSameMetaData(a.MetaData, b.MetaData);
    expectSameTable(a.MetaTableData, b.MetaTableData);
    expectSameBlobs(a.Blobs, b.Blobs);
}

} // namespace zq::test
