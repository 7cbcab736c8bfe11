// Compiled pages: the document compiler's results (XML and zip) and the page cache.

#include "felgar/zqFelgarTools.h"

#include "felgar/Logging.h"
#include "felgar/zqFelgarTools_p.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlDocument.h"
#include "platform/zip/ZipArchive.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"
#include "text/zqStrToFloatConverter.h"
#include "text/zqTypes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>

using namespace zq::rtl;
using namespace zq::xml;
using namespace Qt::StringLiterals;

namespace zq {

using namespace zqfelgar_detail;

namespace {

// Entries of a result archive are page files of a few megabytes at most.
constexpr qint64 kMaxResultEntry = qint64(64) << 20;

// Returns the direct child elements of a node in document order and drops the rest, such as the
// whitespace text between tags, so callers can read attributes and names at once. It goes one
// level deep: a caller that needs a deeper list steps there first with findChild.
QList<XmlNode> elements(const XmlNode &parent)
{
    QList<XmlNode> list;
    for (const XmlNode &n : parent.childNodes())
        if (n.nodeType() == TNodeType::ntElement)
            list.append(n);
    return list;
}

// Brings bare LF line ends to CRLF. The test covers the whole text: one CRLF anywhere leaves it
// unchanged, because replacing the LF inside a CRLF would double the CR. So "a\nb" becomes
// "a\r\nb", while "a\r\nb" stays as it is.
QString pageText(const XmlNode &page)
{
    QString text = page.findChild(u"Text").text();
    if (!text.contains(u"\r\n"_s))
        text.replace(u'\n', u"\r\n"_s);
    return text;
}

// A page's fields from a result's "Page" element (zones apart).
void readResultPage(const XmlNode &node, TzqFelgarPage &page)
{
    page.DocumentId = 1;
    page.Units = TzqFelgarTools::GetFelgarUnitsFromStr(node.attribute(u"Unit"), zqXU_Twips);
    // The fallback of -1 for width and height lies below the minimum of 1 that
    // LoadFelgarDocCompilerZIP asks of the first page before it reports success.
    page.PageWidth = qint32(TzqConversion::StrToInt(node.attribute(u"Width"), -1));
    page.PageHeight = qint32(TzqConversion::StrToInt(node.attribute(u"Height"), -1));
    page.PageContent = pageText(node);
}

// A zone of a result; the font is set by the caller.
TzqFelgarZone readResultZone(const TzqFelgarTools &tools, const XmlNode &node, double defaultConfidence)
{
    TzqFelgarZone z;
    z.Rect = tools.ParseFelgarZoneStr(node.attribute(u"Area"));
    z.ZoneType = TzqFelgarTools::GetFelgarZoneTypeFromStr(node.attribute(u"Type"), zqXZT_Object);
    z.SubType = ShortString<10>(node.attribute(u"SubType"));
    z.Text = node.text();
    // The value starts as the plain text of the zone. A type for it is written and read back by
    // the page cache, through VarType.
    z.Value = Variant(z.Text);
    z.Size = TzqConversion::StrToReal(node.attribute(u"Size"), false, 0);
    // The caller chooses what a zone without the attribute gets: 100 from the XML loader, 0 from
    // the archive loader. The same number is the fallback for an attribute that is there but does
    // not convert.
    z.Confidence = node.hasAttribute(u"Confidence")
                       ? TzqConversion::StrToReal(node.attribute(u"Confidence"), false, defaultConfidence)
                       : defaultConfidence;
    z.UsedByTraining = false;
    return z;
}

// The font of a zone by its number in the result's own font list, placed in FontTable.
void setFont(TzqFelgarZone &z, qint64 number, const QStringList &fonts, const TStringList &fontTable)
{
    // The number counts within the result's own list, which can differ from the positions in
    // fontTable. With fonts {A, B} and a table {B, A}, number 0 gives the name A and Font 1.
    // addFonts has to run first, or the name would not be in the table yet.
    if (number >= 0 && number < fonts.size()) {
        z.FontName = fonts.at(number);
        z.Font = fontTable.IndexOf(z.FontName);
    } else {
        // A number outside the list, including the -1 passed for a missing attribute, leaves the
        // zone without a font; 0 would not do as the mark, since it is a real position.
        z.Font = -1;
        z.FontName.clear();
    }
}

// Adds the result's fonts to FontTable; with Append only names it does not hold yet.
void addFonts(const QStringList &fonts, TStringList &fontTable, bool onlyNew)
{
    // With onlyNew the table is searched again for each name, so a name that occurs twice in fonts
    // is added once. Without it the names are handed to Add unchecked.
    for (const QString &name : fonts)
        if (!onlyNew || fontTable.IndexOf(name) < 0)
            fontTable.Add(name);
}

// For values that must not fall back silently. Blanks around the number are accepted, so " 12 "
// gives 12, but an empty text, "12a" or a number beyond 64 bits throws, and
// LoadFelgarDocCompilerZIP turns that into a failed load.
qint64 strictInteger(const QString &text, const char *what)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'") + text + QStringLiteral("' is no valid integer value for ") +
                            QString::fromLatin1(what));
    return v;
}

// Reals of the page cache: the shortest text that reads back to the same double.
QString realText(double v)
{
    // The C locale fixes the decimal point as ".", the character realOf looks for, so a cache
    // written under one system locale can be read under another.
    return QLocale::c().toString(v, 'g', QLocale::FloatingPointShortest);
}

// Counterpart of realText. Text that is no decimal number gives the fallback instead of an error,
// so one damaged number does not cost the whole cache file.
double realOf(const QString &text, double fallback)
{
    double v = 0;
    return zqnumber::ReadDecimal(QStringView(text).trimmed(), u'.', true, v) ? v : fallback;
}

} // namespace

// Resets a page in place before a loader fills it: units unknown and size 0 until readResultPage
// sets them. The result is true on every path.
bool TzqFelgarTools::InitPage(TzqFelgarPage &Page)
{
    Page.PageContent.clear();
    Page.Zones.clear();
    Page.BlockGroups.clear();
    Page.Units = zqXU_Unknown;
    Page.PageHeight = 0;
    Page.PageWidth = 0;
    Page.DocumentId = 1;
    Page.SourceBlobId = -1;
    Page.Language.clear();
    Page.LangConfidence = 0;
    Page.Separator = false;
    return true;
}

// Chooses the loader by the part after the last dot, without regard to case, so "a.b.ZIP" goes to
// the archive loader. Any other suffix, or none, throws out of this method, whereas the two
// loaders catch their own errors and answer false with Message set. A caller has to handle both.
bool TzqFelgarTools::LoadFelgarDocCompilerResults(const QString &Filename, TzqFelgarPages &Pages,
                                                  TStringList &FontTable, bool Append)
{
    const QString suffix = QFileInfo(Filename).suffix().toLower();
    const QString extension = suffix.isEmpty() ? QString() : u'.' + suffix;
    if (extension == u".xml")
        return LoadFelgarDocCompilerXML(Filename, Pages, FontTable, Append);
    if (extension == u".zip")
        return LoadFelgarDocCompilerZIP(Filename, Pages, FontTable, Append);
    throw Exception(QStringLiteral("unsupported filetype (") + extension + u')');
}

// Appends one page for each Page element in the order of the file and does not look at page ids.
// The file is parsed before the first page is appended, and a page is appended when all its zones
// are read, so an error part way leaves complete pages behind.
bool TzqFelgarTools::LoadFelgarDocCompilerXML(const QString &Filename, TzqFelgarPages &Pages,
                                              TStringList &FontTable, bool Append)
{
    try {
        if (!Append)
            Pages.clear();
        XmlDocument doc;
        doc.loadFromFile(Filename);
        const XmlNode root = doc.documentElement();
        QStringList fonts;
        // Empty names are kept as well: the zones refer to a font by its position in this list,
        // and dropping one would shift all that follow.
        for (const XmlNode &font : elements(root.findChild(u"FontTable")))
            fonts.append(font.text());
        // Fonts are added before the zones are read, because setFont looks up their positions.
        // Names already in the table are skipped whatever Append says, so positions given out
        // earlier stay valid.
        addFonts(fonts, FontTable, true);
        for (const XmlNode &node : elements(root)) {
            // The root also holds the font table, which is an element too and has to be passed
            // over here.
            if (node.nodeName() != u"Page")
                continue;
            TzqFelgarPage page;
            InitPage(page);
            readResultPage(node, page);
            for (const XmlNode &zoneNode : elements(node.findChild(u"Zones"))) {
                TzqFelgarZone z = readResultZone(*this, zoneNode, 100);
                setFont(z, TzqConversion::StrToInt(zoneNode.attribute(u"Font"), -1), fonts, FontTable);
                page.Zones.append(z);
            }
            Pages.append(page);
        }
        return true;
    } catch (const std::exception &) {
        Message = exceptionMessage(std::current_exception());
        qCWarning(lcFelgar).noquote() << "compiler result" << Filename << "not read:" << Message;
        return false;
    }
}

// Works in two passes. The first unpacks and parses the font table and the page files; the second
// places each page by its Id. The order of entries in the archive therefore has no influence on
// the order of pages.
bool TzqFelgarTools::LoadFelgarDocCompilerZIP(const QString &Filename, TzqFelgarPages &Pages,
                                              TStringList &FontTable, bool Append)
{
    try {
        if (!Append) {
            FontTable.Clear();
            Pages.clear();
        }
        // Ids in the result start at 1 and count from the pages already present. With 3 pages
        // held, Id 2 goes to index 2 - 1 + 3 = 4; without Append the offset is 0.
        const qsizetype offset = Pages.size();
        const QString tempRoot = QDir(TempPath).exists() ? TempPath : QDir::tempPath();
        // QTemporaryDir removes the folder and its content when it goes out of scope, on a thrown
        // error too. It is declared before the archive and so outlives it.
        QTemporaryDir folder(QDir(tempRoot).filePath(QStringLiteral("zqFelgarResult-XXXXXX")));
        if (!folder.isValid())
            throw Exception(QStringLiteral("no folder to unpack ") + Filename);
        zip::ZipArchive archive;
        archive.open(Filename, zip::ZipArchive::Mode::ReadOnly);
        archive.setBaseFolder(folder.path());
        // The limit is 64 * 1048576 = 67108864 bytes for an entry. It has to be set before
        // entryDocument extracts the first one.
        archive.setMaxEntrySize(kMaxResultEntry);
        // Unpacks one entry, parses it and deletes the file again. The target name is fixed
        // instead of being taken from the entry, so the file must be gone before the next call
        // reuses the name. If parsing throws, the temporary folder's cleanup removes it.
        auto entryDocument = [&](qint64 index) {
            QFile file(archive.extract(index, QStringLiteral("entry.xml")));
            if (!file.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("unpacked entry of ") + Filename +
                                QStringLiteral(" not read"));
            XmlDocument doc;
            doc.loadFromXml(file.readAll()); // bytes: the declared encoding holds
            file.close();
            file.remove();
            return doc;
        };

        QStringList fonts;
        bool fontsFound = false;
        QList<XmlDocument> pageFiles;
        for (qint64 i = 0; i < archive.count(); ++i) {
            const zip::ZipEntry entry = archive.entry(i);
            if (entry.isFolder)
                continue;
            // The font table is matched without regard to case, the "Data/" prefix exactly. Its
            // names stand under "Fonts", not under "FontTable" as in the single XML file.
            if (entry.name.compare(u"Additional/zqFelgarFontTable.xml"_s, Qt::CaseInsensitive) == 0) {
                for (const XmlNode &font : elements(entryDocument(i).documentElement().findChild(u"Fonts")))
                    fonts.append(font.text());
                fontsFound = true;
            } else if (entry.name.startsWith(u"Data/"_s) && !entry.name.mid(5).contains(u'/')) {
                // mid(5) cuts off "Data/", so files directly in that folder count as pages and
                // those deeper down do not: "Data/1.xml" is taken, "Data/img/1.xml" is passed
                // over.
                pageFiles.append(entryDocument(i));
            }
        }
        archive.close();
        // A font table that is present but empty is accepted, which is why a flag is tested and
        // not the list.
        if (!fontsFound)
            throw Exception(QStringLiteral("font table missing in ") + Filename);
        addFonts(fonts, FontTable, Append);

        // The page count the archive declares is capped by the pages it holds.
        qsizetype held = 0;
        for (const XmlDocument &doc : pageFiles)
            for (const XmlNode &node : elements(doc.documentElement()))
                held += node.nodeName() == u"Page" ? 1 : 0;
        // The list is sized once, at the first Page element met, from the root of the document
        // that holds it. Archives without any Page element thus need no "Pages" attribute.
        bool sized = false;
        for (const XmlDocument &doc : pageFiles) {
            const XmlNode root = doc.documentElement();
            for (const XmlNode &node : elements(root)) {
                if (node.nodeName() != u"Page")
                    continue;
                if (!sized) {
                    const qint64 declared = strictInteger(root.attribute(u"Pages"), "Pages");
                    // With 3 pages held, a declared 1000 gives 3, a declared 2 gives 2 and a
                    // declared -5 gives 0. This keeps a wrong number from allocating a huge list.
                    Pages.resize(offset + qsizetype(std::clamp<qint64>(declared, 0, held)));
                    sized = true;
                }
                // The Id must fall within the sized list: with 3 pages held, the Ids 1, 2 and 7
                // end in the exception below. The number in its text is the shifted index, counted
                // from 0, not the Id itself.
                const qint64 index = strictInteger(node.attribute(u"Id"), "Id") - 1 + offset;
                if (index < 0 || index >= Pages.size())
                    throw Exception(QStringLiteral("invalid page id (") + QString::number(index) +
                                    QStringLiteral(") found in compiler result xml"));
                TzqFelgarPage &page = Pages[index];
                readResultPage(node, page);
                // Two Page elements may carry the same Id. The later one then replaces the fields
                // and zones of the earlier, and without the clear their zones would add up.
                page.Zones.clear();
                for (const XmlNode &zoneNode : elements(node.findChild(u"Zones"))) {
                    TzqFelgarZone z = readResultZone(*this, zoneNode, 0);
                    setFont(z, TzqConversion::StrToInt(zoneNode.attribute(u"Font"), -1), fonts, FontTable);
                    page.Zones.append(z);
                }
            }
        }
        // An empty list, or a first page without a usable size, counts as failure although nothing
        // was thrown.
        return !Pages.isEmpty() && Pages.first().PageHeight >= 1 && Pages.first().PageWidth >= 1;
    } catch (const std::exception &) {
        Message = exceptionMessage(std::current_exception());
        qCWarning(lcFelgar).noquote() << "compiler result" << Filename << "not read:" << Message;
        return false;
    }
}

// --- The page cache ---------------------------------------------------------------------------

QString TzqFelgarTools::GetXMLCachePath(const QString &Path, const QString &DocId)
{
    // Its first two characters name a folder.
    if (!IsFileNameId(DocId, 2)) {
        // An unsuitable id yields an empty path, which the caller has to test before using it as a
        // file name.
        qCWarning(lcFelgar) << "no page cache for a document id that could name another folder";
        return QString();
    }
    // With Path "/cache/" and DocId "a1b2c3" the result is "/cache/a1/a1b2c3.xml". No separator is
    // inserted after Path, so it must end with one. The minimum length of 2 checked above makes
    // left(2) a full folder name.
    const QString folder = Path + DocId.left(2) + u'/';
    // A folder that cannot be made is logged and the path still returned; the failure then shows
    // when the file is written.
    if (!TzqFiles::CreatePath(folder, true))
        qCWarning(lcFelgar) << "page cache folder not created:" << folder;
    return folder + DocId + QStringLiteral(".xml");
}

bool TzqFelgarTools::SaveFelgarPagesToXML(const QString &Filename, const TzqFelgarPages &Pages,
                                          const TStringArray &Fonts)
{
    try {
        XmlDocument doc;
        XmlNode root = doc.addChild(QStringLiteral("Document"));
        XmlNode fonts = root.addChild(QStringLiteral("Fonts"));
        for (qsizetype i = 0; i < Fonts.size(); ++i) {
            XmlNode font = fonts.addChild(QStringLiteral("Font"));
            // The number is written for the reader of the file; LoadFelgarPagesToXML goes by the
            // order of the elements.
            font.setAttribute(QStringLiteral("Id"), QString::number(i));
            font.setText(Fonts.at(i));
        }
        for (qsizetype p = 0; p < Pages.size(); ++p) {
            const TzqFelgarPage &page = Pages.at(p);
            XmlNode node = root.addChild(QStringLiteral("Page"));
            node.setAttribute(QStringLiteral("Id"), QString::number(p));
            // The unit is fixed, and the loader sets twips without reading it. Page.Units is not
            // consulted, so the pages handed in must already be measured in twips.
            node.setAttribute(QStringLiteral("Unit"), QStringLiteral("Twips"));
            node.setAttribute(QStringLiteral("Width"), QString::number(page.PageWidth));
            node.setAttribute(QStringLiteral("Height"), QString::number(page.PageHeight));
            node.setAttribute(QStringLiteral("Language"), page.Language);
            node.setAttribute(QStringLiteral("LanguageConfidence"), realText(page.LangConfidence));
            XmlNode table = node.addChild(QStringLiteral("Table"));
            table.setAttribute(QStringLiteral("HeaderZone"),
                               QString::fromLatin1(TzqTypes::RectToStr(page.Table.HeaderZone)));
            XmlNode columns = table.addChild(QStringLiteral("Columns"));
            for (const TzqFelgarColumn &c : page.Table.Columns) {
                XmlNode column = columns.addChild(QStringLiteral("Column"));
                column.setAttribute(QStringLiteral("Name"), c.Name);
                column.setAttribute(QStringLiteral("HeaderZone"),
                                    QString::fromLatin1(TzqTypes::RectToStr(c.ColumnHeaderZone)));
            }
            node.addChild(QStringLiteral("Text")).setText(page.PageContent);
            XmlNode zones = node.addChild(QStringLiteral("Zones"));
            for (const TzqFelgarZone &z : page.Zones) {
                XmlNode zone = zones.addChild(QStringLiteral("Zone"));
                zone.setAttribute(QStringLiteral("Area"), GetFelgarZoneStr(z.Rect));
                zone.setAttribute(QStringLiteral("Line"), QString::number(z.Line));
                zone.setAttribute(QStringLiteral("Confidence"), realText(z.Confidence));
                // Font 0 is what a missing attribute reads as; every other number is kept.
                if (z.Font != 0)
                    zone.setAttribute(QStringLiteral("Font"), QString::number(z.Font));
                zone.setAttribute(QStringLiteral("Size"), realText(z.Size));
                // For the object type neither attribute is written, and the loader then leaves
                // both members as a new zone has them.
                if (z.ZoneType != zqXZT_Object) {
                    zone.setAttribute(QStringLiteral("Type"), GetFelgarZoneTypeStr(z.ZoneType));
                    zone.setAttribute(QStringLiteral("SubType"), z.SubType.toString());
                }
                // The text of a value does not tell its type, so the type is stored beside it for
                // StrToVarExt on the way back.
                zone.setAttribute(QStringLiteral("VarType"),
                                  TzqTypes::GetVarTypeStr(TzqTypes::GetVarType(z.Value)));
                zone.setAttribute(QStringLiteral("DataType"),
                                  QString::fromLatin1(EnumToStr(z.DataType, false, false)));
                if (z.DataType == zqDT_Userdefined)
                    zone.setAttribute(QStringLiteral("UserDataType"), z.UserDataType);
                // The value is stored, not z.Text. After loading, Text holds this converted value,
                // so a Text that differed from it is not kept.
                zone.setText(TzqTypes::VarToStrExt(z.Value));
            }
            XmlNode blocks = node.addChild(QStringLiteral("Blocks"));
            for (const TzqFelgarBlockGroup &g : page.BlockGroups) {
                XmlNode group = blocks.addChild(QStringLiteral("Group"));
                group.setAttribute(QStringLiteral("Area"), GetFelgarZoneStr(g.Rect));
                for (const TzqFelgarBlock &b : g.Blocks) {
                    XmlNode block = group.addChild(QStringLiteral("Block"));
                    block.setAttribute(QStringLiteral("Area"), GetFelgarZoneStr(b.Rect));
                    block.setAttribute(QStringLiteral("Alignment"),
                                       QString::fromLatin1(EnumToStr(b.Alignment, false, false)));
                    block.setText(b.Text);
                }
            }
        }
        // The file is written once the whole document stands, so an error while building it leaves
        // an existing cache file untouched.
        doc.saveToFile(Filename, XmlDocument::SaveOptions{});
        return true;
    } catch (const std::exception &) {
        Message = exceptionMessage(std::current_exception());
        qCWarning(lcFelgar).noquote() << "page cache" << Filename << "not written:" << Message;
        return false;
    }
}

// Counterpart of SaveFelgarPagesToXML. Both lists are emptied first, and after an error they may
// hold what was read up to then, so the return value decides whether they can be used.
bool TzqFelgarTools::LoadFelgarPagesToXML(const QString &Filename, TzqFelgarPages &Pages, TStringArray &Fonts)
{
    try {
        Pages.clear();
        Fonts.clear();
        XmlDocument doc;
        doc.loadFromFile(Filename);
        const XmlNode root = doc.documentElement();
        // Read before the pages, because each zone looks up its font name in this list.
        for (const XmlNode &font : elements(root.findChild(u"Fonts")))
            Fonts.append(font.text());
        for (const XmlNode &node : elements(root)) {
            if (node.nodeName() != u"Page")
                continue;
            TzqFelgarPage page;
            page.DocumentId = 1;
            page.Units = zqXU_Twips;
            page.PageWidth = TzqTypes::VarToInteger(Variant(node.attribute(u"Width")));
            page.PageHeight = TzqTypes::VarToInteger(Variant(node.attribute(u"Height")));
            page.Language = node.attribute(u"Language");
            page.LangConfidence = realOf(node.attribute(u"LanguageConfidence"), 0);
            const XmlNode table = node.findChild(u"Table");
            page.Table.HeaderZone = TzqTypes::StrToRect(table.attribute(u"HeaderZone"));
            for (const XmlNode &c : elements(table.findChild(u"Columns")))
                page.Table.Columns.append(TzqFelgarColumn{
                    c.attribute(u"Name"), TzqTypes::StrToRect(c.attribute(u"HeaderZone")), TRect{}});
            page.PageContent = node.findChild(u"Text").text();
            for (const XmlNode &zn : elements(node.findChild(u"Zones"))) {
                TzqFelgarZone z;
                z.Rect = ParseFelgarZoneStr(zn.attribute(u"Area"));
                // The line is narrowed to 16 bits, so numbers from 0 to 65535 come back as they
                // were stored.
                z.Line = quint16(TzqTypes::VarToInteger(Variant(zn.attribute(u"Line"))));
                z.Size = realOf(zn.attribute(u"Size"), 0);
                // A missing confidence means 100, one that cannot be read means 0.
                z.Confidence = zn.hasAttribute(u"Confidence") ? realOf(zn.attribute(u"Confidence"), 0) : 100;
                z.Font =
                    zn.hasAttribute(u"Font") ? qint32(TzqConversion::StrToInt(zn.attribute(u"Font"), 0)) : 0;
                // The cache keeps only the font's number in a zone. The name comes from the list,
                // and the range test turns -1 and numbers past its end into an empty name.
                z.FontName = z.Font >= 0 && z.Font < Fonts.size() ? Fonts.at(z.Font) : QString();
                if (zn.hasAttribute(u"Type")) {
                    z.ZoneType = GetFelgarZoneTypeFromStr(zn.attribute(u"Type"), zqXZT_Object);
                    z.SubType = ShortString<10>(zn.attribute(u"SubType"));
                }
                if (zn.hasAttribute(u"DataType")) {
                    z.DataType = StrToEnumDef(zn.attribute(u"DataType"), zqDT_Undefined, QString());
                    if (zn.hasAttribute(u"UserDataType"))
                        z.UserDataType = zn.attribute(u"UserDataType");
                }
                z.Text = zn.text();
                // Text stays the stored string, while Value is rebuilt from it in the type that
                // VarType names.
                z.Value =
                    TzqTypes::StrToVarExt(z.Text, TzqTypes::GetVarTypeFromStr(zn.attribute(u"VarType"), 13));
                page.Zones.append(z);
            }
            for (const XmlNode &gn : elements(node.findChild(u"Blocks"))) {
                TzqFelgarBlockGroup group;
                group.Rect = ParseFelgarZoneStr(gn.attribute(u"Area"));
                for (const XmlNode &bn : elements(gn)) {
                    TzqFelgarBlock block;
                    block.Rect = ParseFelgarZoneStr(bn.attribute(u"Area"));
                    // Earlier caches wrote the alignment as "Align".
                    const QString alignment =
                        bn.hasAttribute(u"Alignment") ? bn.attribute(u"Alignment") : bn.attribute(u"Align");
                    block.Alignment = StrToEnumDef(alignment, zqAL_Left, QString());
                    block.Text = bn.text();
                    group.Blocks.append(block);
                }
                page.BlockGroups.append(group);
            }
            Pages.append(page);
        }
        return true;
    } catch (const std::exception &) {
        Message = exceptionMessage(std::current_exception());
        qCWarning(lcFelgar).noquote() << "page cache" << Filename << "not read:" << Message;
        return false;
    }
}

} // namespace zq
