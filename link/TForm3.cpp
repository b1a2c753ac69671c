/*
 * Lets the user pick a serial port and a baud rate and hands both back through the references
 * given to the constructor. The constructor builds the widgets, installs the dialog as their event
 * filter and ends in FormCreate, which selects the caller's current values. Key presses in the
 * combo boxes and clicks on Label3 arrive through eventFilter, which decides what Qt still gets to
 * see. Button2Click writes the result, optionally waits for the device node to vanish and return,
 * and accepts the dialog.
 */
#include "link/TForm3.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <sys/stat.h>

#include <cstdio>

#include "platform/KeyMap.h"

namespace halvix {

namespace {

// The constructor preselects by position: index 14 is 38400. A rate inserted before it shifts that
// default.
const char* const kRates[] = {"50",   "75",   "110",  "134",   "150",   "200",   "300",    "600",    "1200",  "1800",
                              "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400", "460800"};

// stat follows symbolic links, so a link whose target has gone counts as missing.
bool FileExists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Cuts every byte up to 32 at both ends, control characters included. The unsigned casts keep
// UTF-8 bytes above 127 from comparing as negative and being cut.
std::string Trim(const QString& s)
{
    std::string t = s.toStdString();
    size_t b = 0, e = t.size();
    while (b < e && static_cast<unsigned char>(t[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(t[e - 1]) <= 32)
        --e;
    return t.substr(b, e - b);
}

void Place(QWidget* w, int x, int y, int width, int height) { w->setGeometry(x, y, width, height); }

} // namespace

// The clock, port and baud are held by reference, so they must outlive the dialog.
TForm3::TForm3(Clock& clock, std::string& dialogPort, int32_t& dialogBaud, PortRoots roots, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      clock_(clock), dialogPort_(dialogPort), dialogBaud_(dialogBaud), roots_(std::move(roots))
{
    setWindowTitle(QStringLiteral("Connect . . ."));
    ctrlHeld = [] { return bool(QApplication::queryKeyboardModifiers() & Qt::ControlModifier); };
    processEvents = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); };

    Panel1 = new QWidget(this);
    Place(Panel1, 0, 0, 348, 116);
    Label1 = new QLabel(QStringLiteral("Serial port:"), Panel1);
    Place(Label1, 21, 10, 163, 20);
    Label2 = new QLabel(QStringLiteral("Baud rate:"), Panel1);
    Place(Label2, 224, 10, 89, 20);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    Place(ComboBox1, 13, 34, 192, 28);
    ComboBox2 = new QComboBox(Panel1);
    for (const char* r : kRates)
        ComboBox2->addItem(QString::fromLatin1(r));
    ComboBox2->setCurrentIndex(14);
    Place(ComboBox2, 216, 34, 120, 28);
    CheckBox1 = new QCheckBox(QStringLiteral("edit"), Panel1);
    CheckBox1->setFocusPolicy(Qt::ClickFocus);
    Place(CheckBox1, 13, 74, 64, 30);
    Label3 = new QLabel(QStringLiteral("0000"), Panel1);
    Label3->setAlignment(Qt::AlignCenter);
    Place(Label3, 88, 74, 64, 30);
    // Alpha 0 hides the text but leaves the label in place, so it still receives the click that
    // reveals it.
    SetLabel3Colour(QColor(0, 0, 0, 0));
    Button1 = new QPushButton(QStringLiteral("Cancel"), Panel1);
    Button1->setFocusPolicy(Qt::ClickFocus);
    Place(Button1, 160, 74, 85, 30);
    Button2 = new QPushButton(QStringLiteral("OK"), Panel1);
    Button2->setFocusPolicy(Qt::ClickFocus);
    // With auto-default off on both buttons, Enter does not press one through QDialog;
    // ComboBoxANYKeyDown decides what Enter does.
    Button2->setAutoDefault(false);
    Button1->setAutoDefault(false);
    Place(Button2, 251, 74, 85, 30);
    setFixedSize(348, 116);

    // Both combo boxes have an (empty) popup menu of their own.
    ComboBox1->setContextMenuPolicy(Qt::PreventContextMenu);
    ComboBox2->setContextMenuPolicy(Qt::PreventContextMenu);

    ComboBox1->installEventFilter(this);
    ComboBox1->lineEdit()->installEventFilter(this);
    ComboBox2->installEventFilter(this);
    Label3->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);

    // Must come last: it fills and selects in both combo boxes.
    FormCreate();
}

void TForm3::SetLabel3Colour(const QColor& c)
{
    QPalette pal = Label3->palette();
    pal.setColor(QPalette::WindowText, c);
    Label3->setPalette(pal);
}

// Index 0 is the fallback, replaced only when the wanted name is in the new list.
void TForm3::FillPortList(const QString& select)
{
    std::vector<std::string> ports;
    ListSerialPorts(ports, roots_);
    ComboBox1->clear();
    for (const std::string& p : ports)
        ComboBox1->addItem(QString::fromStdString(p));
    ComboBox1->setCurrentIndex(0);
    const int i = select.isEmpty() ? -1 : ComboBox1->findText(select, Qt::MatchExactly);
    if (i >= 0)
        ComboBox1->setCurrentIndex(i);
}

// A rate missing from kRates, say 250000, leaves the selection alone, which is 38400 when the
// constructor calls this.
void TForm3::FormCreate()
{
    FillPortList(QString::fromStdString(dialogPort_));
    const int j = ComboBox2->findText(QString::number(dialogBaud_), Qt::MatchExactly);
    if (j >= 0)
        ComboBox2->setCurrentIndex(j);
}

// Ports plugged in or removed while the dialog is open appear or disappear.
void TForm3::ComboBox1DropDown() { FillPortList(ComboBox1->currentText()); }

// The key code is shown before any decision, so swallowed keys appear too: Enter, 13, reads 000D.
// With "edit" ticked, ComboBox1 then lets every key through to its text.
bool TForm3::ComboBoxANYKeyDown(QObject* sender, uint16_t& key)
{
    Label3->setText(QStringLiteral("%1").arg(key, 4, 16, QLatin1Char('0')).toUpper());
    if (sender == ComboBox1 && CheckBox1->isChecked())
        return false;
    if (key == 13) {
        key = 0;
        Button2Click();
        return true;
    }
    // Tab, Up and Down pass, for moving the focus and stepping through the list. Everything else
    // is swallowed, which keeps the editable ComboBox1 from being typed into while "edit" is
    // clear.
    if (key == 9 || key == 38 || key == 40)
        return false;
    key = 0;
    return true;
}

void TForm3::Label3Click()
{
    label3Visible_ = !label3Visible_;
    SetLabel3Colour(label3Visible_ ? palette().color(QPalette::WindowText) : QColor(0, 0, 0, 0));
}

void TForm3::Button1Click() { reject(); }

// Adding 50000 and keeping the last four digits pads with zeros: 42 ms left gives 50042 and shows
// 0042ms.
void TForm3::ShowRemaining(Tick deadline)
{
    const int64_t remaining = int64_t(deadline) - int64_t(clock_.Now());
    const std::string s = std::to_string(remaining + 50000);
    Label3->setText(QString::fromStdString(s.substr(s.size() >= 4 ? s.size() - 4 : 0) + "ms"));
}

void TForm3::Button2Click()
{
    // The placeholder entry is not a port, so OK on it acts as Cancel and leaves the caller's
    // values untouched.
    if (ComboBox1->currentText() == QString::fromLatin1(kNoPortsFound)) {
        reject();
        return;
    }
    dialogPort_ = Trim(ComboBox1->currentText());
    const std::string baud = Trim(ComboBox2->currentText());
    char* end = nullptr;
    const long v = std::strtol(baud.c_str(), &end, 10);
    // The whole text must be a number within int32_t; otherwise 38400 is used. "57600x" stops
    // strtol at the x and so falls back.
    dialogBaud_ = (!baud.empty() && end && *end == 0 && v >= INT32_MIN && v <= INT32_MAX) ? int32_t(v) : 38400;
    if (ctrlHeld && ctrlHeld()) {
        // processEvents below delivers clicks while this function is still running; disabled
        // buttons cannot start it again or reject the dialog.
        Button1->setEnabled(false);
        Button2->setEnabled(false);
        // One deadline covers both loops: if the node takes 4000 ms to vanish, about 5999 ms
        // remain for its return. Running out of time is no error, and the dialog is accepted all
        // the same.
        const Tick deadline = clock_.Now() + 9999;
        SetLabel3Colour(QColor(128, 0, 0)); // clMaroon
        while (FileExists(dialogPort_) && clock_.Now() <= deadline) {
            ShowRemaining(deadline);
            processEvents();
        }
        SetLabel3Colour(QColor(0, 128, 0)); // clGreen
        while (!FileExists(dialogPort_) && clock_.Now() <= deadline) {
            ShowRemaining(deadline);
            processEvents();
        }
        clock_.SleepMs(100);
    }
    accept();
}

bool TForm3::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label3 && event->type() == QEvent::MouseButtonPress) {
        Label3Click();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // The line edit inside ComboBox1 counts as the combo box itself, since the key handler
        // compares the sender with ComboBox1.
        QObject* sender = (watched == ComboBox1->lineEdit()) ? ComboBox1 : watched;
        if (sender == ComboBox1 || sender == ComboBox2) {
            // Only the return value matters to Qt here; the handler's zeroing of key ends with
            // this local.
            uint16_t key = VirtualKeyOf(ke->key(), ke->modifiers());
            return ComboBoxANYKeyDown(sender, key);
        }
    }
    // The press is not consumed: it goes on to the combo box, which then opens the rebuilt list.
    if (event->type() == QEvent::MouseButtonPress && watched == ComboBox1) {
        // Opening the list rebuilds it, so ports plugged in meanwhile appear.
        ComboBox1DropDown();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace halvix
