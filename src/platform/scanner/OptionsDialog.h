#pragma once

// The set-up dialog of a device, built from its option descriptors, and the prompter that shows
// it. The prompter is replaceable, so tests answer the dialog themselves.

#include "platform/scanner/ScanDriver.h"

#include <QtWidgets/QDialog>

#include <memory>

class QWidget;

namespace zq::scanner {

class OptionsPrompter
{
public:
    virtual ~OptionsPrompter() = default;
    // Shows the options with their values; True when confirmed, the values then hold the answer.
    // The widget implementation needs the thread of a QApplication: elsewhere it answers False.
    virtual bool EditOptions(QWidget *parent, const QString &title, QList<OptionDescriptor> &options) = 0;
};

// The prompter in use: the one set last, else the dialog below.
std::shared_ptr<OptionsPrompter> CurrentOptionsPrompter();
// Null restores the dialog. Thread-safe.
void SetOptionsPrompter(std::shared_ptr<OptionsPrompter> prompter);

// One editor per option: a check box, a spin box, a choice or a line of text; groups become
// headings, buttons are left out, options that cannot be set now are shown disabled.
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(const QList<OptionDescriptor> &options, QWidget *parent = nullptr);
    ~OptionsDialog() override;

    // The options with the values their editors hold now.
    [[nodiscard]] QList<OptionDescriptor> options() const;
    // The editor of the option of that name; null for none.
    [[nodiscard]] QWidget *editorFor(const QString &name) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq::scanner
