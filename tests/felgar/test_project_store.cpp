/*
 * Saves and loads whole projects through the tools object and checks the resulting nodes directly
 * in the store. A project is one node with forms below it, and each form has nodes for its fields
 * and anchors; names become parts of keys, which is why renaming, refusing names and cleaning up
 * old nodes take up much of the tests. Loading can write as well, because it stores the ids it has
 * to make. Saving compares each name with BackupName, the name under which the node is stored, to
 * find out what to move or remove. All tests run once for each database backend.
 */
#include "felgar/zqFelgarProject.h"
#include "felgar/zqFelgarTools.h"

#include "FelgarStoreFixture.h"
#include "platform/db/Database.h"
#include "text/zqStrings.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

// Ends with a slash, so a project's name or a longer path can be appended as it is.
const QString kProjects = u"/talvo/Software/talvo Felgar/Projects/"_s;

// Builds a field with values that differ from the defaults, so that a value lost on the way shows
// up after loading.
TzqFelgarField field(const QString &name)
{
    TzqFelgarField f;
    f.Active = true;
    f.Changed = true;
    f.Name = name;
    f.FieldType = zqXFT_Identifier;
    f.Scope = zqXFS_Header;
    // Left, top, right and bottom, followed by the matching differences 400 - 100 and 300 - 200.
    f.ZoneArea = TRelRect{100, 200, 400, 300, 300, 100};
    f.Keywords = u"Invoice\nRechnung"_s;
    // Has no word of its own in the store, so it does not survive saving and loading.
    f.SplitEvent = zqXSE_None;
    f.BusinessFieldType = zqXBT_TaxRate;
    f.DataFieldType = zqDT_Number_Float;
    f.TrainingRelevance = zqFGR_Mandatory;
    return f;
}

// Each call makes a new id, so two forms are never mistaken for each other by id.
TzqFelgarFormDefinition form(const QString &name, std::initializer_list<QString> fields)
{
    TzqFelgarFormDefinition f;
    f.Active = true;
    f.Name = name;
    f.Id = TzqStrings::CreateId();
    f.Description = name + u" form"_s;
    for (const QString &n : fields)
        f.Fields.append(field(n));
    // The brackets in the text are deliberate. The anchor is stored as "[1,2,3,4]Total [EUR]", so
    // reading must end the zone at the first closing bracket.
    f.Anchors.append(TzqFelgarFormAnchor{u"Total [EUR]"_s, TRect{1, 2, 3, 4}});
    return f;
}

class ProjectStore : public test::FelgarStoreTest
{
protected:
    bool exists(const QString &key) { return m_store->NodeExists(kProjects + key, false); }
    QString value(const QString &key, const QString &name)
    {
        return m_store->GetConfigValue(kProjects + key, name, Variant(u"<none>"_s), false).toString();
    }
    // A failed assertion leaves this helper only; the calling test is marked as failed but goes
    // on.
    void set(const QString &key, const QString &name, const QString &value)
    {
        ASSERT_TRUE(m_store->SetConfigValue(kProjects + key, name, Variant(value)))
            << m_store->Message.toStdString();
    }
    // Returns the project even if loading failed, after recording the failure. Loading through
    // here can change the store: a project that does not exist is created.
    std::unique_ptr<TzqFelgarProject> load(const QString &name, bool designMode = false)
    {
        auto p = std::make_unique<TzqFelgarProject>();
        EXPECT_TRUE(m_tools.LoadProject(name, *p, true, false, designMode)) << m_tools.Message.toStdString();
        return p;
    }
    // Finds a field by its exact name, or returns null. The pointer refers into the form's list,
    // so it is valid only while that list is unchanged.
    const TzqFelgarField *fieldOf(const TzqFelgarFormDefinition &f, const QString &name)
    {
        for (const TzqFelgarField &x : f.Fields)
            if (x.Name == name)
                return &x;
        return nullptr;
    }

    TzqFelgarTools m_tools;
};

TEST_P(ProjectStore, SavedProjectsLoadBack)
{
    TzqFelgarProject p;
    p.Name = u"Invoices"_s;
    p.Id = TzqStrings::CreateId();
    p.Active = true;
    p.Notes = u"notes"_s;
    // The length has to be given: the data starts with a zero byte, and without it the array would
    // be empty.
    p.Template.RAWData = QByteArray("\x00\x01raw", 5);
    p.Forms = {form(u"A"_s, {u"Total"_s, u"Date"_s})};
    ASSERT_TRUE(m_tools.SaveProject(p)) << m_tools.Message.toStdString();

    auto loaded = load(u"Invoices"_s);
    EXPECT_EQ(loaded->Name, u"Invoices"_s);
    EXPECT_EQ(loaded->Id, p.Id);
    EXPECT_TRUE(loaded->Active);
    EXPECT_EQ(loaded->Notes, u"notes"_s);
    EXPECT_EQ(loaded->Template.RAWData, p.Template.RAWData);
    EXPECT_EQ(loaded->LanguageDefault, u"DE"_s); // defaults of values never saved
    EXPECT_EQ(loaded->PDF.RenderQuality, 300);
    EXPECT_EQ(loaded->VirtualSplitting.Separator, u"|"_s);
    ASSERT_EQ(loaded->Recognition.Processors.size(), 1);
    EXPECT_EQ(loaded->Recognition.Processors[0].Engine, zqRE_Orpalis);
    ASSERT_EQ(loaded->Forms.size(), 1);
    const TzqFelgarFormDefinition &f = loaded->Forms[0];
    EXPECT_EQ(f.Id, p.Forms[0].Id);
    // Loading sets the backup name to the stored name, which a later save needs to recognise a
    // rename.
    EXPECT_EQ(f.BackupName, u"A"_s);
    ASSERT_EQ(f.Anchors.size(), 1);
    EXPECT_EQ(f.Anchors[0].Text, u"Total [EUR]"_s);
    EXPECT_EQ(f.Anchors[0].Zone.Bottom, 4);
    const TzqFelgarField *total = fieldOf(f, u"Total"_s);
    ASSERT_NE(total, nullptr);
    EXPECT_FALSE(total->Changed);
    EXPECT_EQ(total->FieldType, zqXFT_Identifier);
    EXPECT_EQ(total->ZoneArea.Right, 400);
    EXPECT_EQ(total->SplitEvent, zqXSE_OnChange); // stored as the empty text
    EXPECT_EQ(total->BusinessFieldType, zqXBT_TaxRate);
    EXPECT_EQ(total->TrainingRelevance, zqFGR_Mandatory);
    EXPECT_EQ(total->DataType, zqFDT_Float);
    // The helper fills only Keywords; the list comes from splitting it at the line breaks.
    EXPECT_EQ(total->KeywordList, (TWideStringArray{u"Invoice"_s, u"Rechnung"_s}));
    EXPECT_EQ(total->Decimals, 4);
}

// Ids made on load become the project's and the forms' own, so the next load, and the learning
// folders named by them, find the same ones.
TEST_P(ProjectStore, LoadingKeepsTheIdsItMakes)
{
    // No such project is stored. Loading still succeeds, makes the project with a new id and
    // writes it to the store.
    auto p = load(u"Missing"_s);
    EXPECT_TRUE(p->Active);
    EXPECT_EQ(p->Id.size(), 32);
    EXPECT_TRUE(exists(u"Missing"_s));
    EXPECT_EQ(value(u"Missing/"_s, u"Id"_s), p->Id.toString());
    EXPECT_EQ(load(u"Missing"_s)->Id, p->Id);

    // A form with a parent, a form whose parent names no form, and a field node.
    set(u"Partial/Forms/F/Fields/X"_s, u"Description"_s, u"x"_s);
    set(u"Partial/Forms/A/"_s, u"Description"_s, u"a"_s);
    set(u"Partial/Forms/B/"_s, u"Parent"_s, u"A"_s);
    set(u"Partial/Forms/C/"_s, u"Parent"_s, u"Nowhere"_s);
    auto partial = load(u"Partial"_s);
    ASSERT_EQ(partial->Forms.size(), 4);
    // Forms come back in the order A, B, C, F, although F was stored first, so F has index 3.
    const TzqFelgarField *x = fieldOf(partial->Forms[3], u"X"_s);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->CoordinatesMode, TzqFelgarCoordinatesMode::zqXCM_Dynamic); // no zone area
    EXPECT_EQ(value(u"Partial/"_s, u"Id"_s), partial->Id.toString());
    for (const TzqFelgarFormDefinition &f : partial->Forms) {
        EXPECT_EQ(f.Id.size(), 32) << f.Name.toStdString();
        EXPECT_EQ(value(u"Partial/Forms/"_s + f.Name + u'/', u"Id"_s), f.Id.toString())
            << f.Name.toStdString();
    }
    // C names a parent that does not exist. Looking for it must not create a node under that name.
    EXPECT_FALSE(exists(u"Partial/Forms/Nowhere"_s));

    auto again = load(u"Partial"_s);
    EXPECT_EQ(again->Id, partial->Id);
    ASSERT_EQ(again->Forms.size(), 4);
    // Comparing by index works because both loads return the forms in the same order.
    for (qsizetype i = 0; i < again->Forms.size(); ++i)
        EXPECT_EQ(again->Forms[i].Id, partial->Forms[i].Id) << again->Forms[i].Name.toStdString();
}

TEST_P(ProjectStore, ReadOnlyInactiveAndRenamed)
{
    TzqFelgarProject p;
    p.Name = u"P"_s;
    p.Active = true;
    p.Forms = {form(u"A"_s, {u"X"_s, u"Y"_s}), form(u"Gone"_s, {u"Z"_s})};
    ASSERT_TRUE(m_tools.SaveProject(p));

    TzqFelgarProject readOnly;
    readOnly.Name = u"RO"_s;
    readOnly.ReadOnly = true;
    // Saving a single read-only project reports failure and writes nothing, while SaveProjects
    // below passes over it and still succeeds.
    EXPECT_FALSE(m_tools.SaveProject(readOnly));
    EXPECT_FALSE(exists(u"RO"_s));
    TzqFelgarProjects projects;
    auto *ro = new TzqFelgarProject;
    ro->Name = u"RO"_s;
    ro->ReadOnly = true;
    projects.Add(u"/RO"_s, ro);
    EXPECT_TRUE(m_tools.SaveProjects(projects));

    p.Forms[1].Active = false;           // the whole form goes
    p.Forms[0].Fields[1].Active = false; // only field Y goes
    // Set by hand because p was built here and not loaded. Without the old name the save could not
    // tell that B was stored as A.
    p.Forms[0].BackupName = u"A"_s;      // as loaded
    p.Forms[0].Name = u"B"_s;            // renamed form: moved with its fields and anchors
    p.Forms[0].Fields[0].Name = u"X2"_s; // renamed field: node X2 written, X removed
    p.Forms[0].Fields[0].BackupName = u"X"_s;
    ASSERT_TRUE(m_tools.SaveProject(p)) << m_tools.Message.toStdString();
    EXPECT_FALSE(exists(u"P/Forms/Gone"_s));
    EXPECT_FALSE(exists(u"P/Forms/A"_s));
    EXPECT_TRUE(exists(u"P/Forms/B/Fields/X2"_s));
    EXPECT_FALSE(exists(u"P/Forms/B/Fields/X"_s));
    EXPECT_FALSE(exists(u"P/Forms/B/Fields/Y"_s));
    // The anchors were moved along with the renamed form. They are values named by a three-digit
    // number, here "000", with the zone in front of the text.
    EXPECT_EQ(value(u"P/Forms/B/Anchors/"_s, u"000"_s), u"[1,2,3,4]Total [EUR]"_s);
    ASSERT_TRUE(m_tools.SaveProject(p)); // saving again moves nothing
    EXPECT_TRUE(exists(u"P/Forms/B/Fields/X2"_s));

    // A renamed field whose old name another active field now has keeps that node.
    p.Forms[0].Fields.append(field(u"x"_s));
    // Field X2 still has X as its old name, and the new field is called "x". Removing the old node
    // has to ignore case when it looks for another owner, or the new field's node could be deleted
    // with it.
    p.Forms[0].Fields[0].BackupName = u"X"_s;
    ASSERT_TRUE(m_tools.SaveProject(p));
    EXPECT_TRUE(exists(u"P/Forms/B/Fields/x"_s));
}

// Renames through the field's options, before and after a save, leave no node under an old name.
TEST_P(ProjectStore, RenamedFieldsLeaveNoOldNodes)
{
    TzqFelgarProject p;
    p.Name = u"R"_s;
    p.Active = true;
    p.Forms = {form(u"A"_s, {u"X"_s})};
    ASSERT_TRUE(m_tools.SaveProject(p));
    // The first two arguments are the positions of the form and the field. The change is made in
    // memory; the stored node is still X.
    ASSERT_TRUE(m_tools.ChangeFelgarFieldName(0, 0, u"Y"_s, p));
    TzqFelgarField options = p.Forms[0].Fields[0];
    options.Name = u"Z"_s;
    ASSERT_TRUE(m_tools.SetFelgarFieldOptions(u"A"_s, u"Y"_s, options, p));
    // After two renames without a save, the old name is still X and not Y, because X is the node
    // that exists. Recording Y would leave X behind in the store.
    EXPECT_EQ(p.Forms[0].Fields[0].BackupName, u"X"_s);
    ASSERT_TRUE(m_tools.SaveProject(p)) << m_tools.Message.toStdString();
    EXPECT_FALSE(exists(u"R/Forms/A/Fields/X"_s));
    EXPECT_TRUE(exists(u"R/Forms/A/Fields/Z"_s));

    options.Name = u"W"_s;
    // options was copied before the save, so any old name it carries is out of date. The node to
    // remove is now Z.
    ASSERT_TRUE(m_tools.SetFelgarFieldOptions(u"A"_s, u"Z"_s, options, p));
    ASSERT_TRUE(m_tools.SaveProject(p)) << m_tools.Message.toStdString();
    EXPECT_FALSE(exists(u"R/Forms/A/Fields/Z"_s));
    EXPECT_TRUE(exists(u"R/Forms/A/Fields/W"_s));
}

TEST_P(ProjectStore, NamesThatWouldBeOtherKeysAreRefused)
{
    struct Case
    {
        QString project, form, fieldName;
    };
    // The bad part is in turn the project, the form or the field: empty, or with a slash that
    // would lead to another node. "x/../../y" would even climb out of the form.
    const Case cases[] = {
        {u"../x"_s, u"A"_s, u"F"_s}, {u""_s, u"A"_s, u"F"_s}, {u"P"_s, u"a/b"_s, u"F"_s},
        {u"P"_s, u""_s, u"F"_s},     {u"P"_s, u"A"_s, u""_s}, {u"P"_s, u"A"_s, u"x/../../y"_s},
    };
    for (const Case &c : cases) {
        TzqFelgarProject p;
        p.Name = c.project;
        p.Forms = {form(c.form, {c.fieldName})};
        EXPECT_FALSE(m_tools.SaveProject(p)) << c.project.toStdString() << c.form.toStdString();
        EXPECT_TRUE(m_tools.Message.startsWith(u"unable to save Felgar project (invalid "_s))
            << m_tools.Message.toStdString();
    }
    TConfigNodes nodes;
    ASSERT_TRUE(m_store->GetChildNodes(kProjects, nodes, false));
    // Names are checked before the first write. In the later rows the project name "P" is valid,
    // and still no node for it may appear.
    EXPECT_TRUE(nodes.isEmpty());
    TzqFelgarProject p;
    // Loading refuses such a name too, not just saving.
    EXPECT_FALSE(m_tools.LoadProject(u"a/b"_s, p, false, true, false));
}

TEST_P(ProjectStore, FormsWithParentsKeepTheirOwnValues)
{
    TzqFelgarProject p;
    p.Name = u"P"_s;
    p.Active = true;
    TzqFelgarFormDefinition a = form(u"A"_s, {u"F"_s, u"G"_s});
    a.Fields[0].Description = u"A's F"_s;
    TzqFelgarFormDefinition b = form(u"B"_s, {u"F"_s});
    // Both forms have a field F with a different description, to show which one wins; G exists in
    // A only.
    b.Fields[0].Description = u"B's F"_s;
    b.ParentFormDefinition = u"A"_s;
    b.Anchors.clear();
    p.Forms = {a, b};
    ASSERT_TRUE(m_tools.SaveProject(p));

    auto loaded = load(u"P"_s);
    ASSERT_EQ(loaded->Forms.size(), 2);
    const TzqFelgarFormDefinition &lb = loaded->Forms[1];
    EXPECT_EQ(lb.Name, u"B"_s);
    EXPECT_EQ(lb.ParentFormDefinition, u"A"_s);
    EXPECT_EQ(lb.Id, b.Id);
    EXPECT_EQ(lb.Description, u"B form"_s);
    // Fields are inherited from the parent, but anchors are not: A has one, B stays without.
    EXPECT_TRUE(lb.Anchors.isEmpty());
    // B's own F plus G from A. The inherited F is replaced, not added a second time.
    ASSERT_EQ(lb.Fields.size(), 2);
    EXPECT_EQ(fieldOf(lb, u"F"_s)->Description, u"B's F"_s);
    EXPECT_FALSE(fieldOf(lb, u"F"_s)->IsInherited);
    EXPECT_TRUE(fieldOf(lb, u"G"_s)->IsInherited);

    // Saving B writes its own fields only.
    for (TzqFelgarField &f : loaded->Forms[1].Fields)
        f.Changed = true;
    // All fields of B are marked as changed, so the inherited G is left out because it is
    // inherited and not because it is unchanged. Written to B, it would no longer follow A.
    ASSERT_TRUE(m_tools.SaveProject(*loaded));
    EXPECT_FALSE(exists(u"P/Forms/B/Fields/G"_s));
}

TEST_P(ProjectStore, BrokenStoredProjectsAreErrors)
{
    set(u"Loop/Forms/A"_s, u"Parent"_s, u"B"_s);
    set(u"Loop/Forms/B"_s, u"Parent"_s, u"A"_s);
    TzqFelgarProject p;
    // A and B name each other as parent. The load ends with an error and the project stays
    // inactive.
    EXPECT_FALSE(m_tools.LoadProject(u"Loop"_s, p, false, true, false));
    EXPECT_TRUE(m_tools.Message.contains(u"lead back to"_s)) << m_tools.Message.toStdString();
    EXPECT_FALSE(p.Active);

    // Three lines, of which the second, "c", has no room for a target, a separator and a source.
    // The message counts lines from 1.
    ASSERT_TRUE(m_store->SetConfigValue(u"/talvo/Software/Basics/Data/CharMappings"_s, u"M"_s,
                                        Variant(u"a=b\r\nc\r\nd=e"_s)));
    set(u"Mapped/"_s, u"CharMapping"_s, u"M"_s);
    EXPECT_FALSE(m_tools.LoadProject(u"Mapped"_s, p, false, true, false));
    EXPECT_TRUE(m_tools.Message.contains(u"line 2 is too short"_s)) << m_tools.Message.toStdString();
    // Blanks around the whole text do not matter, and the character between the two letters may be
    // other than "=": "c-d" maps with target c and source d.
    ASSERT_TRUE(m_store->SetConfigValue(u"/talvo/Software/Basics/Data/CharMappings"_s, u"M"_s,
                                        Variant(u" a=b\r\nc-d "_s)));
    auto mapped = load(u"Mapped"_s);
    ASSERT_EQ(mapped->Recognition.CharMappings.size(), 2);
    EXPECT_EQ(mapped->Recognition.CharMappings[1].TargetChar, u'c');
    EXPECT_EQ(mapped->Recognition.CharMappings[1].SourceChar, u'd');
}

TEST_P(ProjectStore, ResourcesSchemesAndAllProjects)
{
    ASSERT_TRUE(m_store->SetConfigValue(u"/talvo/Resources/Words"_s, u"Inv"_s, Variant(u"Invoice\nBill"_s)));
    ASSERT_TRUE(m_store->SetConfigValue(u"/talvo/Resources/Words/Sub"_s, u"More"_s, Variant(u"x"_s)));
    set(u"R/"_s, u"ResourceNode"_s, u"Words"_s);
    set(u"R/"_s, u"FieldScheme"_s, u"Head"_s);
    set(u"R/Forms/F/Fields/K"_s, u"Keywords"_s, u"<Resource> Inv </Resource>"_s);
    set(u"R/Forms/F/Fields/K"_s, u"Scope"_s, u"Header"_s);
    // The scheme gives 9 decimals, but the loaded field has 6, so the value is limited and not
    // just copied.
    ASSERT_TRUE(
        m_store->SetConfigValue(u"/talvo/Schemes/Fields/Head/K"_s, u"Decimals"_s, Variant(qint32(9))));
    ASSERT_TRUE(
        m_store->SetConfigValue(u"/talvo/Schemes/Fields/Head/K"_s, u"FieldType"_s, Variant(qint32(4))));

    auto resolved = load(u"R"_s);
    const TzqFelgarField *k = fieldOf(resolved->Forms[0], u"K"_s);
    ASSERT_NE(k, nullptr);
    // The reference is replaced by the value "Inv" below the project's resource node "Words";
    // blanks around the name are ignored.
    EXPECT_EQ(k->Keywords, u"Invoice\nBill"_s);
    EXPECT_EQ(k->KeywordList, (TWideStringArray{u"Invoice"_s, u"Bill"_s}));
    EXPECT_TRUE(k->SchemeReference);
    EXPECT_EQ(k->Decimals, 6);
    EXPECT_EQ(k->DataType, zqFDT_Date);
    // Inv and More: resources in nodes below the resource node count as well.
    EXPECT_EQ(resolved->Scripting.Resources.size(), 2);
    auto design = load(u"R"_s, true);
    // In design mode the reference stays as it was written.
    EXPECT_EQ(fieldOf(design->Forms[0], u"K"_s)->Keywords, u"<Resource> Inv </Resource>"_s);

    set(u"Off/"_s, u"Active"_s, u"False"_s);
    TzqFelgarProjects projects;
    // Inactive projects are left out without making the load fail.
    EXPECT_TRUE(m_tools.LoadProjects(projects, false, true, false));
    EXPECT_TRUE(projects.ContainsKey(u"/R"_s));
    EXPECT_FALSE(projects.ContainsKey(u"/Off"_s));
    EXPECT_FALSE(m_tools.LoadProjects(projects, false, true, false)); // the keys are there already
    EXPECT_TRUE(m_tools.Message.startsWith(u"loading Felgar projects failed ("_s));
}

TEST_P(ProjectStore, ARefusedWriteEndsTheSave)
{
    // The database refuses every new "CompilerData" property.
    if (GetParam() == test::DbBackend::SQLite) {
        {
            // The inner block ends the lives of db and q before removeDatabase is called; Qt
            // requires that no object still uses the connection by then.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"refuse"_s);
            // The connection string has the form of a key, "=", and the file name; everything
            // after the first "=" is taken.
            db.setDatabaseName(m_cs.section(u'=', 1));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(
                q.exec(u"CREATE TRIGGER refuse BEFORE INSERT ON zq_configuration "
                       "WHEN NEW.KEYNAME = 'CompilerData' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
        }
        QSqlDatabase::removeDatabase(u"refuse"_s);
    } else {
        db::Connection c(m_cs);
        c.Open();
        // Here the name is turned into NULL, so the insert fails as long as the column does not
        // allow NULL.
        c.Execute(u"CREATE TRIGGER refuse BEFORE INSERT ON zq_configuration FOR EACH ROW "
                  "SET NEW.KEYNAME = IF(NEW.KEYNAME = 'CompilerData', NULL, NEW.KEYNAME)"_s);
    }
    TzqFelgarProject p;
    p.Name = u"P"_s;
    // CompilerData is written before ViewData and before the forms, so both must be missing after
    // the refusal.
    p.Template.CompilerData = "compiled";
    p.Template.ViewData = "view";
    p.Forms.append(form(u"F"_s, {u"A"_s}));
    // The save stops at the first refused write and names the value in its message. It does not
    // undo anything, so what was written earlier may remain.
    EXPECT_FALSE(m_tools.SaveProject(p));
    EXPECT_TRUE(m_tools.Message.startsWith(u"unable to save Felgar project (the store refused to write "
                                           "CompilerData of "_s))
        << m_tools.Message.toStdString();
    // Nothing after the refused write was written.
    EXPECT_EQ(value(u"P/Template/"_s, u"ViewData"_s), u"<none>"_s);
    EXPECT_FALSE(exists(u"P/Forms/F/"_s));
}

// Creates each test once per backend and names it after the backend.
INSTANTIATE_TEST_SUITE_P(Backends, ProjectStore, test::allDbBackends(), test::dbBackendName);

} // namespace
} // namespace zq
