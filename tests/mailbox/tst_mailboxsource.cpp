#include "base/settingsstore.h"
#include "mailbox/mailbox.h"
#include "mailbox/mailboxerror.h"
#include "mailbox/mailboxsource.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestMailboxSource : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString folder(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

private slots:
    void choice_data()
    {
        QTest::addColumn<QString>("commandLine"); // "" / "good" / "missing"
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected"); // "good", "configured", "demo" or "error"
        QTest::newRow("command line wins") << "good"
                                           << "configured"
                                           << "good";
        QTest::newRow("settings") << ""
                                  << "configured"
                                  << "configured";
        QTest::newRow("nothing: the demo") << ""
                                           << ""
                                           << "demo";
        QTest::newRow("missing folder is an error, not the demo") << "missing"
                                                                  << ""
                                                                  << "error";
        QTest::newRow("missing configured folder") << ""
                                                   << "missing"
                                                   << "error";
    }
    void choice()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        SettingsStore settings(m_dir.filePath(tag + ".ini"));
        auto pathFor = [&](const QString& name) {
            return name.isEmpty()      ? QString()
                   : name == "missing" ? m_dir.filePath("nowhere")
                                       : folder(tag + "/" + name);
        };
        if (!configured.isEmpty())
            QVERIFY(settings.write("source", "path", pathFor(configured)));
        const MailboxSource source =
            chooseMailboxSource(settings, SourceOverrides{pathFor(commandLine), {}, {}},
                                ROTAVINE_SOURCE_DATA "/demo-mailbox", m_dir.filePath(tag + "/data"));
        if (expected == "error") {
            QVERIFY(source.path.isEmpty());
            QVERIFY(source.error.contains("nowhere"));
        }
        else if (expected == "demo") {
            QCOMPARE(source.kind, MailboxSource::Demo);
            QCOMPARE(source.path, m_dir.filePath(tag + "/data/demo-mailbox"));
            QVERIFY(QFile::exists(source.path + "/contacts/Rotavine"));
        }
        else {
            QCOMPARE(source.kind, MailboxSource::Folder);
            QCOMPARE(source.path, m_dir.filePath(tag + "/" + expected));
        }
    }

    // A server on the command line or in the settings; the command line wins, then a server over a folder.
    void serverSource_data()
    {
        QTest::addColumn<QString>("davOption");
        QTest::addColumn<QString>("userOption");
        QTest::addColumn<QString>("mailboxOption");
        QTest::addColumn<QString>("configuredUrl");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::newRow("command line") << "https://dav.example.org/dav/"
                                      << "anna"
                                      << ""
                                      << "" << int(MailboxSource::Dav) << "https://dav.example.org/dav/"
                                      << "anna";
        QTest::newRow("command line over settings")
            << "https://a.example.org/"
            << ""
            << ""
            << "https://b.example.org/" << int(MailboxSource::Dav) << "https://a.example.org/"
            << "configured";
        QTest::newRow("settings") << ""
                                  << ""
                                  << ""
                                  << "http://127.0.0.1:5232/" << int(MailboxSource::Dav)
                                  << "http://127.0.0.1:5232/"
                                  << "configured";
        QTest::newRow("user in the address, password dropped")
            << "https://zoe:hunter2@dav.example.org/"
            << ""
            << ""
            << "" << int(MailboxSource::Dav) << "https://dav.example.org/"
            << "configured";
        QTest::newRow("folder on the command line over a configured server")
            << ""
            << ""
            << "good"
            << "https://b.example.org/" << int(MailboxSource::Folder) << ""
            << "configured";
    }
    void serverSource()
    {
        QFETCH(QString, davOption);
        QFETCH(QString, userOption);
        QFETCH(QString, mailboxOption);
        QFETCH(QString, configuredUrl);
        QFETCH(int, kind);
        QFETCH(QString, url);
        QFETCH(QString, user);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        SettingsStore settings(m_dir.filePath(tag + ".ini"));
        QVERIFY(settings.write("Source", "CalDavUrl", configuredUrl));
        QVERIFY(settings.write("Source", "CalDavUser", "configured"));
        QVERIFY(settings.write("Source", "TimeoutSeconds", "7"));
        QVERIFY(settings.write("Source", "InsecureTls", "1"));
        SourceOverrides overrides;
        overrides.davUrl = davOption;
        overrides.davUser = userOption;
        overrides.mailboxPath = mailboxOption.isEmpty() ? QString() : folder(tag + "/" + mailboxOption);
        const MailboxSource source = chooseMailboxSource(
            settings, overrides, ROTAVINE_SOURCE_DATA "/demo-mailbox", m_dir.filePath("data"));
        QCOMPARE(source.error, QString());
        QCOMPARE(int(source.kind), kind);
        if (kind == MailboxSource::Dav) {
            QCOMPARE(source.url.toString(), url);
            QCOMPARE(source.user, user);
            QCOMPARE(source.timeoutSeconds, 7);
            QVERIFY(source.insecureTls);
            QVERIFY(!source.where().contains("hunter2"));
        }
    }

    void notAServerAddress()
    {
        SettingsStore settings(m_dir.filePath("bad-url.ini"));
        SourceOverrides overrides;
        overrides.davUrl = "ftp://files.example.org/";
        const MailboxSource source = chooseMailboxSource(settings, overrides, {}, m_dir.filePath("data"));
        QVERIFY(source.error.contains("ftp://files.example.org/"));
        QVERIFY_THROWS_EXCEPTION(MailboxError, openMailbox(source));
    }

    void password_data()
    {
        QTest::addColumn<QString>("environment"); // "-" for not set
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("password"); // expected, or "!" and the start of the error
        QTest::newRow("environment wins") << "from-env"
                                          << "echo from-command"
                                          << "from-env";
        QTest::newRow("command, line break removed") << "-"
                                                     << "printf 's3cr3t w0rd\\n'"
                                                     << "s3cr3t w0rd";
        QTest::newRow("command, CRLF removed") << "-"
                                               << "printf 'pw\\r\\n'"
                                               << "pw";
        QTest::newRow("command fails") << "-"
                                       << "echo nope >&2; exit 3"
                                       << "!The password command";
        QTest::newRow("command prints nothing") << "-"
                                                << "true"
                                                << "!The password command";
        QTest::newRow("nothing configured") << "-"
                                            << ""
                                            << "!No password for anna";
    }
    void password()
    {
        QFETCH(QString, environment);
        QFETCH(QString, command);
        QFETCH(QString, password);
        MailboxSource source;
        source.kind = MailboxSource::Dav;
        source.user = "anna";
        source.passwordCommand = command;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("ROTAVINE_PASSWORD");
        if (environment != "-")
            env.insert("ROTAVINE_PASSWORD", environment);
        try {
            const QString got = sourcePassword(source, env);
            QCOMPARE(got, password);
        }
        catch (const MailboxError& error) {
            QVERIFY2(password.startsWith('!'), qPrintable(error.description()));
            QVERIFY2(error.description().startsWith(password.mid(1)), qPrintable(error.description()));
            QCOMPARE(error.number(), int(MailboxError::AccessDenied));
            if (command.contains("nope"))
                QVERIFY(error.description().contains("exit status 3: nope"));
        }
    }

    void demoCopiedOnceAndWhole()
    {
        const QString data = folder("once");
        SettingsStore settings(m_dir.filePath("once.ini"));
        const QString shipped = ROTAVINE_SOURCE_DATA "/demo-mailbox";
        const MailboxSource first = chooseMailboxSource(settings, SourceOverrides{}, shipped, data);
        QCOMPARE(first.error, QString());
        int shippedFiles = 0;
        for (QDirIterator it(shipped, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();
             it.next())
            ++shippedFiles;
        int copiedFiles = 0;
        for (QDirIterator it(first.path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++copiedFiles;
        QCOMPARE(copiedFiles, shippedFiles);
        // The user's changes survive later starts: the copy is not made again.
        QFile mine(first.path + "/contacts/mine.vcf");
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.close();
        const MailboxSource second = chooseMailboxSource(settings, SourceOverrides{}, shipped, data);
        QVERIFY(QFile::exists(second.path + "/contacts/mine.vcf"));
        QCOMPARE(QDir(data).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"demo-mailbox"});
    }

    void failedCopyLeavesNothing()
    {
        const QString target = m_dir.filePath("failed/demo-mailbox");
        QVERIFY(!copyFolderTree(m_dir.filePath("no-such-source"), target).isEmpty());
        QVERIFY(!QFileInfo::exists(target));
        // A target that exists already is never mixed with a copy; the staging folder goes away.
        QDir().mkpath(m_dir.filePath("taken/demo-mailbox/x"));
        QVERIFY(!copyFolderTree(ROTAVINE_SOURCE_DATA "/demo-mailbox", m_dir.filePath("taken/demo-mailbox"))
                     .isEmpty());
        QCOMPARE(QDir(m_dir.filePath("taken")).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"demo-mailbox"});
    }
};

QTEST_GUILESS_MAIN(TestMailboxSource)
#include "tst_mailboxsource.moc"
