// The connect dialog: a serial port from the discovered list (or typed, with
// "edit" ticked) and a baud rate. OK with Ctrl held first waits for the
// device node to go and come back (a board that re-enumerates on reset).
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "link/PortDiscovery.h"
#include "platform/Clock.h"

namespace halvix {

class TForm3 : public QDialog {
    Q_OBJECT
public:
    TForm3(Clock& clock, std::string& dialogPort, int32_t& dialogBaud, PortRoots roots = {}, QWidget* parent = nullptr);

    void FormCreate();
    void ComboBox1DropDown();
    // Returns true when the key was swallowed.
    bool ComboBoxANYKeyDown(QObject* sender, uint16_t& key);
    void Label3Click();
    void Button1Click();
    void Button2Click();

    // Whether Ctrl is held at the moment OK is pressed (replaceable in tests).
    std::function<bool()> ctrlHeld;
    // Window events processed during the Ctrl wait.
    std::function<void()> processEvents;

    QWidget* Panel1;
    QLabel* Label1;
    QLabel* Label2;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QCheckBox* CheckBox1;
    QLabel* Label3;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetLabel3Colour(const QColor& c);
    // Rebuilds the port list and selects the given item if it is there.
    void FillPortList(const QString& select);
    void ShowRemaining(Tick deadline);

    Clock& clock_;
    std::string& dialogPort_;
    int32_t& dialogBaud_;
    PortRoots roots_;
    bool label3Visible_ = false;
};

} // namespace halvix
