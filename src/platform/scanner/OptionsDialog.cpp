/*
 * Turns the option descriptors of a device into a form of editors and reads the answers back into
 * a copy of the descriptors. The editors sit in a list parallel to the options, so position alone
 * ties a value to its widget, and makeEditor() and editorValue() have to agree on the widget for
 * each kind of option. A process-wide slot behind a mutex holds the prompter; the default one runs
 * the dialog modally and passes the edited options on only when it is accepted.
 */
#include "platform/scanner/OptionsDialog.h"

#include "platform/scanner/Logging.h"

#include <QtCore/QLocale>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <climits>
#include <mutex>

namespace zq::scanner {

namespace {

using Type = OptionDescriptor::Type;
using Constraint = OptionDescriptor::Constraint;

// Joins the values of an array option for a line of text. Numbers are written in the C locale, so
// that a decimal comma cannot be taken for the separator: 0.5 and 1.25 become "0.5,1.25", which
// editorValue() splits again.
QString listText(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return value.toString();
    QStringList parts;
    for (const QVariant &v : value.toList())
        parts << (v.typeId() == QMetaType::Double ? QLocale::c().toString(v.toDouble(), 'g', 12)
                                                  : v.toString());
    return parts.join(u',');
}

// The editor is built without a parent; the form layout adopts it when its row is added. Null
// means that the type has no editor, and the constructor then adds no row.
QWidget *makeEditor(const OptionDescriptor &o)
{
    // Arrays are caught before the type is looked at, since a spin box or a choice could hold only
    // one of their values.
    if (o.count > 1) {
        auto *edit = new QLineEdit(listText(o.value));
        return edit;
    }
    switch (o.type) {
    case Type::Bool: {
        auto *box = new QCheckBox;
        box->setChecked(o.value.toBool());
        return box;
    }
    case Type::Int:
    case Type::Fixed:
        if (o.constraint == Constraint::List) {
            auto *combo = new QComboBox;
            // The choice itself goes along as item data, so that editorValue() returns the typed
            // number and not its text.
            for (const QVariant &c : o.choices)
                combo->addItem(c.toString(), c);
            // indexOf() gives -1 for a value that is not among the choices; the first entry is
            // selected then.
            combo->setCurrentIndex(std::max<int>(0, int(o.choices.indexOf(o.value))));
            return combo;
        }
        if (o.type == Type::Int) {
            auto *spin = new QSpinBox;
            if (o.constraint == Constraint::Range) {
                spin->setRange(int(o.minimum), int(o.maximum));
                // A quant of 0 means that the range has no steps; the arrows then move by 1.
                spin->setSingleStep(std::max(1, int(o.quant)));
            } else {
                spin->setRange(INT_MIN, INT_MAX);
            }
            spin->setValue(o.value.toInt());
            return spin;
        } else {
            auto *spin = new QDoubleSpinBox;
            // Must precede the range and the value, because the spin box rounds both to its
            // decimals, two by default: 0.0625 would become 0.06.
            spin->setDecimals(4);
            if (o.constraint == Constraint::Range) {
                spin->setRange(o.minimum, o.maximum);
                if (o.quant > 0)
                    spin->setSingleStep(o.quant);
            } else {
                // The span of SANE's 16.16 fixed-point numbers, cut to the four decimals shown.
                spin->setRange(-32768.0, 32767.9999);
            }
            spin->setValue(o.value.toDouble());
            return spin;
        }
    case Type::String:
        if (o.constraint == Constraint::List) {
            auto *combo = new QComboBox;
            for (const QVariant &c : o.choices)
                combo->addItem(c.toString(), c);
            combo->setCurrentIndex(std::max<int>(0, combo->findData(o.value)));
            return combo;
        }
        return new QLineEdit(o.value.toString());
    default:
        return nullptr;
    }
}

// The counterpart of makeEditor(): the class of the widget decides how it is read, and a line of
// text is a list only when the option has more than one value.
QVariant editorValue(const OptionDescriptor &o, QWidget *editor)
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        if (o.count <= 1)
            return edit->text();
        QVariantList items;
        for (const QString &part : edit->text().split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            // Spaces around a part are accepted and a part that is no number is left out: for an
            // Int option "1, 2.6, x" gives 1 and 3.
            const double v = QLocale::c().toDouble(part.trimmed(), &ok);
            if (ok)
                items << (o.type == Type::Fixed ? QVariant(v) : QVariant(int(std::lround(v))));
        }
        return items;
    }
    if (auto *box = qobject_cast<QCheckBox *>(editor))
        return box->isChecked();
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return combo->currentData();
    if (auto *spin = qobject_cast<QSpinBox *>(editor))
        return spin->value();
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
        return spin->value();
    return o.value;
}

class DialogPrompter : public OptionsPrompter
{
public:
    bool EditOptions(QWidget *parent, const QString &title, QList<OptionDescriptor> &options) override
    {
        // The cast also fails when there is no application object, so the thread comparison after
        // it is not reached with a null instance.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()) ||
            QThread::currentThread() != QCoreApplication::instance()->thread()) {
            qCWarning(lcScanner) << "the scanner set-up dialog needs the thread of a widget application";
            return false;
        }
        OptionsDialog dialog(options, parent);
        dialog.setWindowTitle(title);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // The caller's list is touched only here, so a cancelled dialog leaves it as it was.
        options = dialog.options();
        return true;
    }
};

std::mutex &prompterMutex()
{
    static std::mutex m;
    return m;
}

// Read or change the slot only while holding prompterMutex(); the function does not lock by
// itself.
std::shared_ptr<OptionsPrompter> &prompterSlot()
{
    static std::shared_ptr<OptionsPrompter> p;
    return p;
}

} // namespace

// The default prompter is made on first demand. The caller shares ownership, so a prompter that is
// replaced while its dialog is open lives on for as long as the caller holds it.
std::shared_ptr<OptionsPrompter> CurrentOptionsPrompter()
{
    std::lock_guard lock(prompterMutex());
    if (!prompterSlot())
        prompterSlot() = std::make_shared<DialogPrompter>();
    return prompterSlot();
}

void SetOptionsPrompter(std::shared_ptr<OptionsPrompter> prompter)
{
    std::lock_guard lock(prompterMutex());
    // A null pointer empties the slot, and the next CurrentOptionsPrompter() fills it with a new
    // dialog prompter.
    prompterSlot() = std::move(prompter);
}

struct OptionsDialog::Private
{
    QList<OptionDescriptor> options;
    QList<QWidget *> editors; // one per option, null where none is shown
};

OptionsDialog::OptionsDialog(const QList<OptionDescriptor> &options, QWidget *parent)
    : QDialog(parent), d(std::make_unique<Private>())
{
    d->options = options;
    auto *content = new QWidget;
    auto *form = new QFormLayout(content);
    for (const OptionDescriptor &o : options) {
        if (o.type == Type::Group) {
            auto *heading = new QLabel(o.title);
            QFont font = heading->font();
            font.setBold(true);
            heading->setFont(font);
            form->addRow(heading);
            // The placeholder keeps editors and options at equal positions; without it every later
            // value would be read from the wrong widget.
            d->editors << nullptr;
            continue;
        }
        QWidget *editor = o.type == Type::Button ? nullptr : makeEditor(o);
        d->editors << editor;
        if (!editor)
            continue;
        editor->setObjectName(o.name);
        editor->setToolTip(o.description);
        // Besides greying the row out, this decides what options() reads: a disabled editor is
        // passed over there.
        editor->setEnabled(o.active && o.settable);
        const QString label = o.unit.isEmpty() ? o.title : o.title + QStringLiteral(" [") + o.unit + u']';
        form->addRow(label, editor);
    }
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
}

// Defined here because destroying the unique_ptr needs the complete Private, which the header only
// declares.
OptionsDialog::~OptionsDialog() = default;

QList<OptionDescriptor> OptionsDialog::options() const
{
    QList<OptionDescriptor> list = d->options;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Headings, buttons and disabled editors are skipped, so their options keep the value they
        // came with.
        if (QWidget *editor = d->editors.value(i); editor && editor->isEnabled())
            list[i].value = editorValue(list[i], editor);
    }
    return list;
}

// Returns the first match; null also stands for a heading or a button, which have a descriptor but
// no editor.
QWidget *OptionsDialog::editorFor(const QString &name) const
{
    for (qsizetype i = 0; i < d->options.size(); ++i) {
        if (d->options[i].name == name)
            return d->editors.value(i);
    }
    return nullptr;
}

} // namespace zq::scanner
