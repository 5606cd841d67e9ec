// The window's pages over the service's models: the settings page bound to the settings and the file, the
// intermediate data page, and the callsign lists dialog.
#include "app/service.h"
#include "console/main_window.h"
#include "console/settings_page.h"
#include "core/ini_file.h"
#include "core/setting_definitions.h"
#include "core/text_codec.h"
#include "support/scripted_operator.h"
#include "support/service_fixture.h"
#include "support/widget_lookup.h"
#include "support/working_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace taxi;
using taxi::test::buttonCalled;
using taxi::test::child;

namespace {

// Collects the row texts of a list widget in row order, so a whole list can be compared with a
// QStringList in one step.
QStringList itemsOf(const QListWidget* list) {
    QStringList items;
    for (int row = 0; row < list->count(); ++row)
        items.append(list->item(row)->text());
    return items;
}

// Reads one section of SETSERVER.INI straight from the working folder, without going through
// Settings, so a test can see which keys a save actually wrote. The file is decoded as
// Windows-1251 and split on CRLF. A line starting with '[' switches the current section by
// dropping its first and last characters. In the wanted section, each line holding '=' maps the
// text before the first '=' to all the rest, so "A=b=c" gives A → "b=c". A later duplicate key
// replaces the earlier one.
QMap<QString, QString> fileKeys(const QString& section) {
    QFile file(QStringLiteral("SETSERVER.INI"));
    // A missing or unreadable file yields an empty map, which callers read as "nothing written".
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> values;
    QString current;
    for (const QString& line : fromWin1251(file.readAll()).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1Char('[')))
            current = line.mid(1, line.size() - 2);
        else if (current == section && line.contains(QLatin1Char('=')))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return values;
}

// Finds the callsign lists dialog among the top-level widgets by its object name. Returns null
// when there is no such widget or when the first one with that name is not a QDialog.
QDialog* listsDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("TForm2"))
            return qobject_cast<QDialog*>(widget);
    }
    return nullptr;
}

} // namespace

// Drives the console's pages through their widgets against a real Service whose operator is
// scripted, so questions, answers, information and errors are recorded and never shown.
class ConsolePagesTest : public QObject {
    Q_OBJECT

private slots:
    // Each test gets a fresh temporary folder as its working folder, so a SETSERVER.INI or
    // NEWS.TXT written by one test never reaches the next. The service is built over the operator
    // and the window over the service's console parts, so each is created after what it refers to.
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_workingFolder = std::make_unique<test::WorkingFolder>(m_folder->path());
        m_operator = std::make_unique<test::ScriptedOperator>();
        m_service = std::make_unique<Service>(*m_operator);
        m_window = std::make_unique<MainWindow>(m_service->consoleParts());
    }

    // Tears down in reverse order of construction: the window before the service it shows, and the
    // service before the operator it calls. The working folder object goes before the temporary
    // folder it was given, which member destruction alone would do the other way round.
    void cleanup() {
        m_window.reset();
        m_service.reset();
        m_operator.reset();
        m_workingFolder.reset();
        m_folder.reset();
    }

    // Captions are compared exactly, padding spaces included. The third inner page must be the
    // news page, because the tool buttons below select inner pages by index.
    void pagesStandInTheirOrder() {
        auto* pages = child<QTabWidget>(*m_window, QStringLiteral("PageControl1"));
        QStringList captions;
        for (int page = 0; page < pages->count(); ++page)
            captions.append(pages->tabText(page));
        QCOMPARE(captions,
                 (QStringList{QStringLiteral("  ПРОЦЕС  ПІДКЛЮЧЕННЯ  "), QStringLiteral("  ПРОМІЖНІ  ДАНІ  "),
                              QStringLiteral("  НАСТРОЙКИ  КЛІЄНТІВ  "),
                              QStringLiteral("  НАЛАШТУВАННЯ  ЗВЯЗКУ  ")}));
        auto* inner = child<QTabWidget>(*m_window, QStringLiteral("PageControl2"));
        QCOMPARE(inner->tabText(2), QStringLiteral(" НОВИНИ  ...  "));
        // The page buttons to the left of the inner pages select them.
        child<QToolButton>(*m_window, QStringLiteral("SpeedButton6"))->click();
        QCOMPARE(inner->currentIndex(), 2);
        child<QToolButton>(*m_window, QStringLiteral("SpeedButton4"))->click();
        QCOMPARE(inner->currentIndex(), 0);
    }

    // Every control of the page changes its setting at once and the save button writes it: the whole
    // table through the widgets, then the file read back into fresh settings.
    void settingsPageRoundTripsEveryControl() {
        // The page maps each setting key to its control. Every definition must have a control, and
        // this is checked before the skips below.
        const SettingsPage* settingsPage = m_window->findChild<SettingsPage*>();
        QHash<QString, QString> expected;
        for (const SettingDefinition& definition : settingDefinitions()) {
            QWidget* control = settingsPage->controlOf(definition.key);
            QVERIFY2(control, qPrintable(definition.key));
            // Unsaved settings are never written by the save button, and the news file field is
            // read-only (see controlsShowTheLoadedSettings), so neither can take part in the round
            // trip.
            if (!definition.saved || definition.key == keys::FILE_NEWS)
                continue;
            if (auto* box = qobject_cast<QCheckBox*>(control)) {
                // A disabled box cannot be clicked into a change. CheckBox25 is the box that
                // enables a dependent one, as controlsShowTheLoadedSettings shows for CheckBox26.
                if (!box->isEnabled())
                    child<QCheckBox>(*m_window, QStringLiteral("CheckBox25"))->click();
                box->click();
                // One click flips the box away from its default: a default of "1" is expected to
                // become "0", and any other default becomes "1".
                expected.insert(definition.key, definition.defaultValue == QStringLiteral("1")
                                                    ? QStringLiteral("0")
                                                    : QStringLiteral("1"));
            } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
                // Setting the index from code does not emit activated, which Qt raises only for
                // user choices, so the test emits it to reach the page's handler. The expected
                // value is the chosen entry's text.
                combo->setCurrentIndex(combo->findText(QStringLiteral("Modem Busy")));
                emit combo->activated(combo->currentIndex());
                expected.insert(definition.key, QStringLiteral("Modem Busy"));
            } else {
                auto* edit = qobject_cast<QLineEdit*>(control);
                QVERIFY2(edit && !edit->isReadOnly(), qPrintable(definition.key));
                // Selecting all first makes the typed text replace the old value instead of being
                // appended to it. Number settings get digits and the others get text with a space
                // and a hyphen.
                edit->selectAll();
                const QString typed = definition.kind == SettingKind::Number ? QStringLiteral("4321")
                                                                             : QStringLiteral("dial-up 2");
                QTest::keyClicks(edit, typed);
                expected.insert(definition.key, typed);
            }
            // In force at once, before any save.
            QCOMPARE(m_service->settings.text(definition.key), expected.value(definition.key));
        }
        // Changing controls alone writes nothing; the file appears only through the save button.
        QVERIFY(!QFile::exists(QStringLiteral("SETSERVER.INI")));

        // The first save click is declined and must leave no file. The second click, with no
        // scripted answer left, writes the file, as the reread below shows. Both clicks ask the
        // same question.
        m_operator->answers = {false};
        child<QToolButton>(*m_window, QStringLiteral("SpeedButton8"))->click();
        QVERIFY(!QFile::exists(QStringLiteral("SETSERVER.INI")));
        child<QToolButton>(*m_window, QStringLiteral("SpeedButton8"))->click();
        QCOMPARE(m_operator->questions, (QStringList{QStringLiteral("Зберегти настройки ?"),
                                                     QStringLiteral("Зберегти настройки ?")}));

        // A fresh Settings object loaded from the written file must give back every expected
        // value, so the round trip covers both writing and reading.
        Settings reread;
        reread.load(QStringLiteral("SETSERVER.INI"));
        for (auto value = expected.cbegin(); value != expected.cend(); ++value)
            QCOMPARE(reread.text(value.key()), value.value());
        // The save leaves out the flow list key, which is edited in the lists dialog, and the
        // SHLYAH_BAZA section gets no keys at all.
        QVERIFY(!fileKeys(sections::GPRS_TAXI).contains(keys::DODAT_DO_POTOK));
        QVERIFY(fileKeys(sections::SHLYAH_BAZA).isEmpty());
        QVERIFY(m_operator->errors.isEmpty());
    }

    // The other way: settings loaded from the file show in their controls, the hidden ones too.
    void controlsShowTheLoadedSettings() {
        // Writes the file as the service stores it, in Windows-1251 with CRLF line ends. The
        // Cyrillic password exercises the encoding.
        QFile file(QStringLiteral("SETSERVER.INI"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            toWin1251(QStringLiteral("[SHLYAH_BAZA]\r\nPATH_BAZA=/srv/taxi\r\n[SET_SERV]\r\nPASS=секрет\r\n"
                                     "[GPRS_TAXI]\r\nPORT_SERVER=5050\r\nFILE_NEWS=NEWS.TXT\r\n"
                                     "DODAT_DO_BORG=[15][7]\r\n[SET_POTOK]\r\nLIST_READ_ONLY=0\r\n"
                                     "OPEN_ZAM_FOR_REESTROVANIM=1\r\n[SET_INET]\r\n"
                                     "POTRIBN_TIP_ZEDNANNYA=LAN\r\n")));
        file.close();
        // Before loading, the "first in queue" box is disabled.
        auto* firstInQueue = child<QCheckBox>(*m_window, QStringLiteral("CheckBox26"));
        QVERIFY(!firstInQueue->isEnabled());

        // Loading alone must update the controls; the window is never told to refresh.
        m_service->settings.load(QStringLiteral("SETSERVER.INI"));

        // The checks cover each kind of control the page uses: line edits, a check box, the combo,
        // and labels for values that are not edited on this page.
        QCOMPARE(child<QLineEdit>(*m_window, QStringLiteral("Edit2"))->text(), QStringLiteral("5050"));
        QCOMPARE(child<QLineEdit>(*m_window, QStringLiteral("Edit6"))->text(), QStringLiteral("NEWS.TXT"));
        QVERIFY(child<QLineEdit>(*m_window, QStringLiteral("Edit6"))->isReadOnly());
        QVERIFY(!child<QCheckBox>(*m_window, QStringLiteral("CheckBox27"))->isChecked());
        QCOMPARE(child<QComboBox>(*m_window, QStringLiteral("ComboBox3"))->currentText(),
                 QStringLiteral("LAN"));
        // The debtors list shows its stored text unchanged. Label10, whose key the file lacks,
        // shows "[0]".
        QCOMPARE(child<QLabel>(*m_window, QStringLiteral("Label11"))->text(), QStringLiteral("[15][7]"));
        QCOMPARE(child<QLabel>(*m_window, QStringLiteral("Label10"))->text(), QStringLiteral("[0]"));
        QCOMPARE(child<QLabel>(*m_window, QStringLiteral("Label21"))->text(), QStringLiteral("/srv/taxi"));
        // The password label shows asterisks in place of the stored password.
        QCOMPARE(child<QLabel>(*m_window, QStringLiteral("Label43"))->text(), QStringLiteral("******"));
        // The database path reaches Label21 even though its group stays hidden within the window.
        QVERIFY(!child<QWidget>(*m_window, QStringLiteral("databaseGroup"))->isVisibleTo(m_window.get()));
        // "First in queue" follows "registered at a stand", also when the settings are loaded.
        QVERIFY(firstInQueue->isEnabled());
        child<QCheckBox>(*m_window, QStringLiteral("CheckBox25"))->click();
        QVERIFY(!firstInQueue->isEnabled());
    }

    // Types "1.5,0" into the minutes field. The point and the comma are dropped as they are typed,
    // leaving "150", and the setting takes that filtered text.
    void minutesFieldIgnoresPointsAndCommas() {
        auto* minutes = child<QLineEdit>(*m_window, QStringLiteral("Edit13"));
        minutes->clear();
        QTest::keyClicks(minutes, QStringLiteral("1.5,0"));
        QCOMPARE(minutes->text(), QStringLiteral("150"));
        QCOMPARE(m_service->settings.text(keys::CHAS_POPERED_ZAM), QStringLiteral("150"));
    }

    // The help button beside the stand status passes its explanation to the operator's inform,
    // which the scripted operator records.
    void standStatusHelpExplainsTheValue() {
        child<QToolButton>(*m_window, QStringLiteral("standStatusHelp"))->click();
        QCOMPARE(
            m_operator->informed,
            QStringList{QStringLiteral("У випадку роботи комплексу без інтегрованої карти потрібно виставити "
                                       "значення СТОЯНКА, інакше ту назву яку ви вказали на статус точок "
                                       "стоянок позначених на карті")});
    }

    // Each intermediate page follows its model's replace call: the stands list box mirrors the
    // entries, and for the order flow Label39 shows the count of order numbers (2), Label40 the
    // third argument (1) and ListBox4 the lines.
    void intermediatePagesFollowTheirModels() {
        m_service->stands.replace(
            {QStringLiteral("[]{}"), QStringLiteral("[2]Вокзал {15,7}"), QStringLiteral("Лікарня")});
        QCOMPARE(itemsOf(child<QListWidget>(*m_window, QStringLiteral("ListBox1"))),
                 m_service->stands.entries());

        m_service->orderFlow.replace(
            {QStringLiteral("101"), QStringLiteral("102")},
            {QStringLiteral("10:30 Шевченка 5"), QStringLiteral("10:45 Франка 1 (Ю)")}, 1);
        QCOMPARE(child<QLabel>(*m_window, QStringLiteral("Label39"))->text(), QStringLiteral("2"));
        QCOMPARE(child<QLabel>(*m_window, QStringLiteral("Label40"))->text(), QStringLiteral("1"));
        QCOMPARE(itemsOf(child<QListWidget>(*m_window, QStringLiteral("ListBox4"))),
                 m_service->orderFlow.lines());
        // An empty replace must reset the count to "0" and empty the list, not keep the old rows.
        m_service->orderFlow.replace({}, {}, 0);
        QCOMPARE(child<QLabel>(*m_window, QStringLiteral("Label39"))->text(), QStringLiteral("0"));
        QCOMPARE(child<QListWidget>(*m_window, QStringLiteral("ListBox4"))->count(), 0);

        // The news page's reload button reads NEWS.TXT of the working folder.
        QFile news(QStringLiteral("NEWS.TXT"));
        QVERIFY(news.open(QIODevice::WriteOnly));
        // The news text is stored in Windows-1251 with CRLF. The memo must show it with plain
        // newlines and no empty line after the trailing CRLF.
        news.write(toWin1251(QStringLiteral("Зміна тарифів\r\nз понеділка\r\n")));
        news.close();
        buttonCalled(*m_window, QStringLiteral("ОБНОВИТИ  ДАНІ  НОВИН"))->click();
        QCOMPARE(child<QPlainTextEdit>(*m_window, QStringLiteral("Memo3"))->toPlainText(),
                 QStringLiteral("Зміна тарифів\nз понеділка"));
        QVERIFY(m_operator->errors.isEmpty());
    }

    // At the window's documented size each news button is tall enough for its caption's wrapped lines.
    void newsButtonsShowTheirWholeCaptions_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("caption");
        QTest::newRow("open") << "openNewsButton"
                              << "ВІДКРИТИ  ФАЙЛ  НОВИН  (після збереження змін новин обновіть данні новин)";
        QTest::newRow("reload") << "reloadNewsButton"
                                << "ОБНОВИТИ  ДАНІ  НОВИН";
    }
    void newsButtonsShowTheirWholeCaptions() {
        QFETCH(QString, button);
        QFETCH(QString, caption);
        // The geometry check needs a window that is really shown at its fixed 1000×623 size. The
        // news inner page and the intermediate outer page are selected so the buttons are visible,
        // and qWait(0) lets the pending layout run before sizes are read.
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(m_window->size(), QSize(1000, 623));
        child<QToolButton>(*m_window, QStringLiteral("SpeedButton6"))->click();
        child<QTabWidget>(*m_window, QStringLiteral("PageControl1"))->setCurrentIndex(1);
        QTest::qWait(0);

        auto* pushButton = child<QPushButton>(*m_window, button);
        QVERIFY(pushButton->isVisible());
        // The caption sits in a child QLabel, which can wrap; a QPushButton's own text does not
        // wrap.
        auto* label = pushButton->findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->text(), caption);
        // heightForWidth gives the height the wrapped lines need at the label's current width. The
        // label must be at least that tall and must lie inside the button, or lines would be cut
        // off.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 px for %2 px of lines")
                                .arg(label->height())
                                .arg(label->heightForWidth(label->width()))));
        QVERIFY(pushButton->rect().contains(label->geometry()));
    }

    // The required connection type can be set back to none (the empty entry) once a type was chosen.
    void connectionTypeCanBeClearedAgain() {
        // The combo offers an empty first entry, meaning no required type, followed by the four
        // types. It starts on the empty entry.
        auto* types = child<QComboBox>(*m_window, QStringLiteral("ComboBox3"));
        QStringList entries;
        for (int index = 0; index < types->count(); ++index)
            entries.append(types->itemText(index));
        QCOMPARE(entries, (QStringList{QString(), QStringLiteral("Modem"), QStringLiteral("LAN"),
                                       QStringLiteral("Proxy"), QStringLiteral("Modem Busy")}));
        QCOMPARE(types->currentIndex(), 0);

        // Emits activated after setting the index, as a user's choice would, since setCurrentIndex
        // alone does not.
        const auto choose = [types](const QString& entry) {
            types->setCurrentIndex(types->findText(entry));
            emit types->activated(types->currentIndex());
        };
        choose(QStringLiteral("LAN"));
        QCOMPARE(m_service->settings.text(keys::POTRIBN_TIP_ZEDNANNYA), QStringLiteral("LAN"));
        // findText on the empty string finds the empty entry at index 0. Choosing it clears the
        // setting and returns the combo to that entry.
        choose(QString());
        QCOMPARE(m_service->settings.text(keys::POTRIBN_TIP_ZEDNANNYA), QString());
        QCOMPARE(types->currentIndex(), 0);
    }

    // Each list's button opens its page of the dialog, filled from the list; confirmed edits become the list
    // and reach the file under that list's key alone.
    void listsDialogEditsEachList_data() {
        // Each row gives, for one list: the button that opens its dialog page and that button's
        // caption, the dialog's list and entry field, the add and confirm buttons, the main window
        // label showing the list, the list's settings key, and the other list's key, which the
        // save must leave out.
        QTest::addColumn<QString>("openButton");
        QTest::addColumn<QString>("openCaption");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("addButton");
        QTest::addColumn<QString>("confirmButton");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("otherKey");
        QTest::newRow("flow access") << "SpeedButton12"
                                     << "Додатково  до  потоку"
                                     << "ListBox1"
                                     << "Edit1"
                                     << "Ok"
                                     << "DOSTUP_POTOK_confirm"
                                     << "Label10" << keys::DODAT_DO_POTOK << keys::DODAT_DO_BORG;
        QTest::newRow("debtors") << "SpeedButton13"
                                 << "Борги (непускати в ефір)"
                                 << "ListBox2"
                                 << "Edit2"
                                 << "Добавити позивний"
                                 << "BORZHNIKI_confirm"
                                 << "Label11" << keys::DODAT_DO_BORG << keys::DODAT_DO_POTOK;
    }

    void listsDialogEditsEachList() {
        QFETCH(QString, openButton);
        QFETCH(QString, openCaption);
        QFETCH(QString, list);
        QFETCH(QString, field);
        QFETCH(QString, addButton);
        QFETCH(QString, confirmButton);
        QFETCH(QString, label);
        QFETCH(QString, key);
        QFETCH(QString, otherKey);
        // The list starts in settings as "[25][100]", and the dialog shows it as two rows, "100"
        // then "25".
        m_service->settings.setText(key, QStringLiteral("[25][100]"));
        m_window->show();

        auto* open = child<QPushButton>(*m_window, openButton);
        QCOMPARE(open->text(), openCaption);
        open->click();
        // The dialog is a separate top-level window found by its object name. It is modeless and
        // stays on top, so the main window remains usable behind it.
        QDialog* dialog = listsDialog();
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QVERIFY(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Додаткові налаштувння потоку"));
        auto* entries = child<QListWidget>(*dialog, list);
        QVERIFY(entries->isVisible());
        QCOMPARE(itemsOf(entries), (QStringList{QStringLiteral("100"), QStringLiteral("25")}));

        // Worked edit: typing "7" and adding it gives the rows "100", "25", "7". Selecting row 0
        // and deleting it leaves "25" and "7".
        QTest::keyClicks(child<QLineEdit>(*dialog, field), QStringLiteral("7"));
        buttonCalled(*dialog, addButton)->click();
        entries->setCurrentRow(0);
        // The delete buttons of the two pages carry different captions, so the one to press
        // depends on which list is open.
        buttonCalled(*dialog, entries == child<QListWidget>(*dialog, QStringLiteral("ListBox1"))
                                  ? QStringLiteral("Знищити вибраний")
                                  : QStringLiteral("Знищити запис"))
            ->click();
        QCOMPARE(itemsOf(entries), (QStringList{QStringLiteral("25"), QStringLiteral("7")}));
        // Nothing is in force before the confirmation.
        QCOMPARE(child<QLabel>(*m_window, label)->text(), QStringLiteral("[25][100]"));

        // Confirmation asks once, hides the dialog, and only then updates the label and the file.
        // The list becomes "[25][7]", in the order of its rows.
        child<QPushButton>(*dialog, confirmButton)->click();
        QCOMPARE(m_operator->questions, QStringList{QStringLiteral("Зберегти додаткові настройки ?")});
        QVERIFY(!dialog->isVisible());
        QCOMPARE(child<QLabel>(*m_window, label)->text(), QStringLiteral("[25][7]"));
        // Only the edited list's key is written, so the other list's key stays out of the file.
        const QMap<QString, QString> saved = fileKeys(sections::GPRS_TAXI);
        QCOMPARE(saved.value(key), QStringLiteral("[25][7]"));
        QVERIFY(!saved.contains(otherKey));
    }

    // Not a check: pictures of every page for the operator's guide, taken when a folder is named for them,
    // over a service with the test databases so that the records page has its rows.
    void screenshotsOfEveryPage() {
        // Without the folder variable the test is skipped, so ordinary runs never write pictures.
        const QString folder = qEnvironmentVariable("TAXI_GPRS_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("TAXI_GPRS_SCREENSHOT_DIR names no folder");
        // Uses its own service over the test databases instead of the fixture's m_service, so that
        // the records page has rows to show.
        test::ServiceFolder databases;
        databases.writeSettings();
        databases.createSettingsDatabase();
        test::RunningService running(databases, false);
        Service& service = *running;
        // Sample log lines, traffic, stands and orders give each page something to show.
        service.log.append(QStringLiteral("Порт 5050 відкрито, водій 15 на зв'язку"));
        service.counters.addIncoming(1234);
        service.counters.addOutgoing(5678);
        service.stands.replace(
            {QStringLiteral("[]{}"), QStringLiteral("[2]Вокзал {15,7}"), QStringLiteral("Лікарня")});
        service.orderFlow.replace({QStringLiteral("101"), QStringLiteral("102")},
                                  {QStringLiteral("10:30 Шевченка 5"), QStringLiteral("10:45 Франка 1 (Ю)")},
                                  1);
        MainWindow window(service.consoleParts());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* pages = child<QTabWidget>(window, QStringLiteral("PageControl1"));
        auto* inner = child<QTabWidget>(window, QStringLiteral("PageControl2"));
        // Waits 50 ms before each grab so pending paints can finish. A failed save is recorded as
        // a test failure.
        const auto save = [&](QWidget* widget, const QString& name) {
            QTest::qWait(50);
            QVERIFY(widget->grab().save(QDir(folder).filePath(name)));
        };
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            // The intermediate data page holds the inner pages, so it gets one picture per inner
            // page, named page-innerpage. Every other page gets a single picture.
            if (page == 1) {
                for (int innerPage = 0; innerPage < inner->count(); ++innerPage) {
                    inner->setCurrentIndex(innerPage);
                    save(&window, QStringLiteral("console-page-%1-%2.png").arg(page + 1).arg(innerPage + 1));
                }
                continue;
            }
            save(&window, QStringLiteral("console-page-%1.png").arg(page + 1));
        }
        // Opens the lists dialog through the debtors button and closes it after its picture is
        // taken, so the dialog does not outlast the test.
        buttonCalled(window, QStringLiteral("Борги (непускати в ефір)"))->click();
        save(listsDialog(), QStringLiteral("console-lists-dialog.png"));
        listsDialog()->close();
    }

private:
    // Each test's fixture objects are created in init and reset in cleanup in an explicit order.
    std::unique_ptr<test::WorkingFolder> m_workingFolder;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<test::ScriptedOperator> m_operator;
    std::unique_ptr<Service> m_service;
    std::unique_ptr<MainWindow> m_window;
};

// Creates the application object the widgets need and runs each private slot of the class as a
// test.
QTEST_MAIN(ConsolePagesTest)
#include "test_console_pages.moc"
