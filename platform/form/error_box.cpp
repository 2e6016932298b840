#include "platform/form/error_box.h"

#include "platform/form/form_window.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// A message box centres itself on its parent while it is shown; this one goes on to the
// centre of the screen, still before it is mapped.
class ErrorBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        CentreOnScreen(this);
    }
};

}  // namespace

void ShowErrorBox(QWidget* parent, const QString& text)
{
    ErrorBox box(QMessageBox::Critical, QStringLiteral("Erreur"), text, QMessageBox::NoButton,
                 parent);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
