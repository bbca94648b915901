#include "base/settingsstore.h"
#include "mailbox/mailbox.h"
#include "mailbox/mailboxerror.h"
#include "mailbox/mailboxsource.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

namespace {

int filesUnder(const QString& path)
{
    int files = 0;
    for (QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++files;
    return files;
}

} // namespace

class TestMailboxSource : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    const QString m_demo = ROTAVINE_SOURCE_DATA "/demo-mailbox";

private slots:
    // The command line wins over the settings; in the settings a server wins over a folder; with neither,
    // a copy of the demo mailbox.
    void choice_data()
    {
        // Folders are "" for none, "missing", or made under that name.
        QTest::addColumn<QStringList>(
            "row"); // --mailbox, --caldav, --user, Path, CalDavUrl, the source chosen
        QTest::newRow("command line wins") << QStringList{"good", "", "", "configured", "", "folder good"};
        QTest::newRow("settings") << QStringList{"", "", "", "configured", "", "folder configured"};
        QTest::newRow("nothing: the demo") << QStringList{"", "", "", "", "", "demo"};
        QTest::newRow("missing folder is an error, not the demo")
            << QStringList{"missing", "", "", "", "", "error"};
        QTest::newRow("missing configured folder") << QStringList{"", "", "", "missing", "", "error"};
        QTest::newRow("server on the command line") << QStringList{
            "", "https://dav.example.org/dav/", "anna", "", "", "dav https://dav.example.org/dav/ anna"};
        QTest::newRow("command line over settings")
            << QStringList{"", "https://a.example.org/", "",
                           "", "https://b.example.org/", "dav https://a.example.org/ configured"};
        QTest::newRow("server in the settings over a folder") << QStringList{
            "", "", "", "configured", "http://127.0.0.1:5232/", "dav http://127.0.0.1:5232/ configured"};
        QTest::newRow("user in the address, password dropped")
            << QStringList{"", "https://zoe:hunter2@dav.example.org/",   "", "",
                           "", "dav https://dav.example.org/ configured"};
        QTest::newRow("folder on the command line over a configured server")
            << QStringList{"good", "", "", "", "https://b.example.org/", "folder good"};
        QTest::newRow("not a server address")
            << QStringList{"", "ftp://nowhere.example.org/", "", "", "", "error"};
    }
    void choice()
    {
        QFETCH(QStringList, row);
        const QString expected = row[5];
        const QString dir = m_dir.filePath(QTest::currentDataTag());
        const auto folder = [&](const QString& name) {
            QDir().mkpath(dir + "/" + name);
            return name.isEmpty() ? QString() : name == "missing" ? dir + "/nowhere" : dir + "/" + name;
        };
        SettingsStore settings(dir + ".ini");
        QVERIFY(settings.write("source", "path", folder(row[3])));
        QVERIFY(settings.write("Source", "CalDavUrl", row[4]));
        QVERIFY(settings.write("Source", "CalDavUser", "configured"));
        QVERIFY(settings.write("Source", "TimeoutSeconds", "7"));
        QVERIFY(settings.write("Source", "InsecureTls", "1"));
        const MailboxSource source =
            chooseMailboxSource(settings, {folder(row[0]), row[1], row[2]}, m_demo, dir + "/data");
        if (!source.error.isEmpty()) {
            QCOMPARE("error", expected);
            QVERIFY2(source.error.contains("nowhere") && source.where().contains("nowhere"),
                     qPrintable(source.error));
            QVERIFY_THROWS_EXCEPTION(MailboxError, openMailbox(source));
        }
        else if (source.kind == MailboxSource::Dav) {
            QCOMPARE("dav " + source.url.toString() + " " + source.user, expected);
            QVERIFY(source.timeoutSeconds == 7 && source.insecureTls && !source.where().contains("hunter2"));
        }
        else if (source.kind == MailboxSource::Demo) {
            QCOMPARE("demo", expected);
            QCOMPARE(source.path, dir + "/data/demo-mailbox");
            QCOMPARE(filesUnder(source.path), filesUnder(m_demo));
        }
        else {
            QCOMPARE("folder " + QDir(dir).relativeFilePath(source.path), expected);
        }
    }

    void password_data()
    {
        QTest::addColumn<QStringList>(
            "row"); // ROTAVINE_PASSWORD ("-": not set), command, password or "!" error
        QTest::newRow("environment wins") << QStringList{"from-env", "echo from-command", "from-env"};
        QTest::newRow("command, line break removed")
            << QStringList{"-", "printf 's3cr3t w0rd\\n'", "s3cr3t w0rd"};
        QTest::newRow("command, CRLF removed") << QStringList{"-", "printf 'pw\\r\\n'", "pw"};
        QTest::newRow("command fails")
            << QStringList{"-", "echo nope >&2; exit 3", "!failed: exit status 3: nope"};
        QTest::newRow("command prints nothing") << QStringList{"-", "true", "!The password command"};
        QTest::newRow("nothing configured") << QStringList{"-", "", "!No password for anna"};
    }
    void password()
    {
        QFETCH(QStringList, row);
        const QString password = row[2];
        MailboxSource source;
        source.kind = MailboxSource::Dav;
        source.user = "anna";
        source.passwordCommand = row[1];
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("ROTAVINE_PASSWORD");
        if (row[0] != "-")
            env.insert("ROTAVINE_PASSWORD", row[0]);
        try {
            QCOMPARE(sourcePassword(source, env), password);
        }
        catch (const MailboxError& error) {
            QVERIFY2(password.startsWith('!') && error.description().contains(password.mid(1)),
                     qPrintable(error.description()));
            QCOMPARE(error.number(), int(MailboxError::AccessDenied));
        }
    }

    // The user's changes to the demo survive later starts: the copy is made once.
    void demoCopiedOnce()
    {
        const QString data = m_dir.filePath("once");
        SettingsStore settings(m_dir.filePath("once.ini"));
        const MailboxSource first = chooseMailboxSource(settings, {}, m_demo, data);
        QVERIFY(QDir().mkpath(first.path + "/contacts/mine"));
        QCOMPARE(chooseMailboxSource(settings, {}, m_demo, data).path, first.path);
        QVERIFY(QFileInfo::exists(first.path + "/contacts/mine"));
        QCOMPARE(QDir(data).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"demo-mailbox"});
    }

    // A copy that fails leaves nothing behind, and never mixes with a folder that exists already.
    void failedCopyLeavesNothing()
    {
        QVERIFY(!copyFolderTree(m_dir.filePath("no-such-source"), m_dir.filePath("failed/demo-mailbox"))
                     .isEmpty());
        QVERIFY(!QFileInfo::exists(m_dir.filePath("failed/demo-mailbox")));
        QDir().mkpath(m_dir.filePath("taken/demo-mailbox/x"));
        QVERIFY(!copyFolderTree(m_demo, m_dir.filePath("taken/demo-mailbox")).isEmpty());
        QCOMPARE(QDir(m_dir.filePath("taken")).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"demo-mailbox"});
        QCOMPARE(filesUnder(m_dir.filePath("taken")), 0);
    }
};

QTEST_GUILESS_MAIN(TestMailboxSource)
#include "tst_mailboxsource.moc"
