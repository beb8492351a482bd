#include "KorvaneFixture.h"

#include "FileIo.h"

#include <cstdlib>
#include <locale>
#include <random>
#include <sys/stat.h>

#ifndef KORVANE_TESTDATA_DIR
#error "KORVANE_TESTDATA_DIR must name the folder of the sample files"
#endif

namespace {

using Events = std::vector<std::string>;

class Configurations : public KorvaneFixture {
protected:
    void UseSampleProfile() {
        ASSERT_TRUE(FileIo::MakeDirectories(m_home.File("config"), 0700));
        WriteFileText(m_profilePath,
                      ReadFileText(std::string(KORVANE_TESTDATA_DIR) + "/korvane-profile.ini"));
        ASSERT_NE(ReadFileText(m_profilePath), "");
    }
};

TEST_F(Configurations, RoundTripReproducesEverySetting) {
    OpenPort();
    CKorvane& k = *m_korvane;
    k.SetOpMode(1);
    k.SetCenterFrq(153217.408312);
    k.SetOffsetFrq(-12.5);
    k.SetLockRange(2);
    k.SetInputGain(3);
    k.SetInputAutoGain(0);
    k.SetOutputGain(2);
    k.SetOutputLP(1);
    k.SetOutputPol(0);
    k.SetAutoTipGuard(1);
    k.SetTipGuardPol(0);
    k.SetTipGuardManual(1);
    k.SetSearchStartFrq(30000.0);
    k.SetSearchEndFrq(35000.0);
    k.SetSearchStepFrq(5.25);
    k.SetSearchStepTime(200);
    k.SetCheckRate(500);
    k.SetPhaseSweepEndFrq(32840.0);
    k.SetPhaseSweepStartFrq(32700.0);
    k.SetPhaseSweepSamples(1000);
    k.SetPhaseSweepTimePerSample(50);
    k.ClosePort();
    k.SetRefFrq(24000012.5);
    k.SetPhaseCalibration(4.32);
    ASSERT_EQ(k.OpenPort("2"), 0); // ComPort "2"
    ASSERT_EQ(k.SaveConfig("Round trip"), 1);
    const double center = k.GetCenterFrq();
    const double offset = k.GetOffsetFrq();

    MakeController();
    m_log.Clear();
    ASSERT_EQ(m_korvane->LoadConfig("round TRIP"), 1);
    EXPECT_EQ(m_log.Take(), ApplySettingsEvents());
    const CKorvane& l = *m_korvane;
    EXPECT_EQ(l.GetComPort(), "2");
    EXPECT_EQ(l.GetOpMode(), 1);
    EXPECT_NEAR(l.GetCenterFrq(), center, 1e-6);
    EXPECT_NEAR(l.GetOffsetFrq(), offset, 1e-6);
    EXPECT_EQ(l.GetLockRange(), 2);
    EXPECT_EQ(l.GetInputGain(), 3);
    EXPECT_EQ(l.GetInputAutoGain(), 0);
    EXPECT_EQ(l.GetOutputGain(), 2);
    EXPECT_EQ(l.GetOutputLP(), 1);
    EXPECT_EQ(l.GetOutputPol(), 0);
    EXPECT_EQ(l.GetAutoTipGuard(), 1);
    EXPECT_EQ(l.GetTipGuardPol(), 0);
    EXPECT_EQ(l.GetTipGuardManual(), 1);
    EXPECT_EQ(l.GetSearchStartFrq(), 30000.0);
    EXPECT_EQ(l.GetSearchEndFrq(), 35000.0);
    EXPECT_EQ(l.GetSearchStepFrq(), 5.25);
    EXPECT_EQ(l.GetSearchStepTime(), 200u);
    EXPECT_EQ(l.GetCheckRate(), 500);
    EXPECT_EQ(l.GetRefFrq(), 24000012.5);
    EXPECT_EQ(l.GetPhaseCalibration(), 4.32);
    EXPECT_EQ(l.GetPhaseSweepStartFrq(), 32700.0);
    EXPECT_EQ(l.GetPhaseSweepEndFrq(), 32840.0);
    EXPECT_EQ(l.GetPhaseSweepSamples(), 1000u);
    EXPECT_EQ(l.GetPhaseSweepTimePerSample(), 50u);
}

TEST_F(Configurations, ANewSectionHasTheKeysInOrderInTheClassicForms) {
    ASSERT_EQ(m_korvane->SaveConfig("Korvane-LastConfig"), 1);
    EXPECT_EQ(ReadFileText(m_profilePath), "[Korvane-LastConfig]\n"
                                           "ComPort=1\n"
                                           "OpMode=0\n"
                                           "RefFrq=24000000.000000\n"
                                           "PhaseCalibration=4.500000\n"
                                           "CheckRate=300\n"
                                           "CenterFrq=100000.000000\n"
                                           "OffsetFrq=0.000000\n"
                                           "LockRange=0\n"
                                           "InputGain=0\n"
                                           "InputAutoGain=0\n"
                                           "OutputGain=0\n"
                                           "OutputPol=1\n"
                                           "OutputLP=0\n"
                                           "AutoTipGuard=0\n"
                                           "TipGuardPol=1\n"
                                           "TipGuardManual=0\n"
                                           "SearchStartFrq=10000.000000\n"
                                           "SearchEndFrq=999999.000000\n"
                                           "SearchStepFrq=700.000000\n"
                                           "SearchStepTime=60\n"
                                           "PhaseSweepStartFrq=10000.000000\n"
                                           "PhaseSweepEndFrq=50000.000000\n"
                                           "PhaseSweepSamples=128\n"
                                           "PhaseSweepTimePerSample=20\n");
}

/// A locale with a decimal comma.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST_F(Configurations, RealsAreWrittenWithAPointWhateverTheLocale) {
    m_korvane->SetSearchStepFrq(5.25);
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    const int saved = m_korvane->SaveConfig("Locale");
    std::locale::global(previous);
    ASSERT_EQ(saved, 1);
    EXPECT_NE(ReadFileText(m_profilePath).find("SearchStepFrq=5.250000\n"), std::string::npos);
}

TEST_F(Configurations, AMissingSectionGivesTheProfileDefaults) {
    OpenPort();
    ASSERT_EQ(m_korvane->LoadConfig("Never saved"), 1);
    EXPECT_EQ(m_log.Take(), ApplySettingsEvents());
    EXPECT_EQ(m_korvane->GetInputAutoGain(), 1);
    EXPECT_TRUE(m_clock.IsTimerRunning(KorvaneTimer::AutoGain));
    EXPECT_EQ(m_korvane->GetOutputGain(), 1);
    EXPECT_EQ(m_korvane->GetAutoTipGuard(), 1);
    EXPECT_EQ(m_korvane->GetSearchEndFrq(), 1000000.0);
    EXPECT_EQ(m_korvane->GetPhaseSweepStartFrq(), 50000.0);
    EXPECT_EQ(m_korvane->GetPhaseSweepEndFrq(), 500000.0);
    EXPECT_EQ(m_korvane->GetPhaseSweepSamples(), 256u);
    EXPECT_EQ(m_korvane->GetPhaseSweepTimePerSample(), 20u);
    EXPECT_FALSE(FileExists(m_profilePath)) << "loading writes nothing";
    EXPECT_EQ(m_korvane->IsConnected(), 1) << "loading does not re-open the port";
}

TEST_F(Configurations, TheSampleProfileLoadsWithItsValuesDefaultsAndClamps) {
    UseSampleProfile();
    ASSERT_EQ(m_korvane->LoadConfig("Korvane-LastConfig"), 1);
    EXPECT_EQ(m_korvane->GetCheckRate(), 300);
    EXPECT_NEAR(m_korvane->GetCenterFrq(), 153217.408312, kFrequencyStep);
    EXPECT_EQ(m_korvane->GetOffsetFrq(), -12.5);
    EXPECT_EQ(m_korvane->GetLockRange(), 1);
    EXPECT_EQ(m_korvane->GetInputGain(), 2);
    EXPECT_EQ(m_korvane->GetSearchStepTime(), 60u);
    EXPECT_EQ(m_korvane->GetPhaseSweepStartFrq(), 150000.0);

    ASSERT_EQ(m_korvane->LoadConfig("tuning FORK 32K"), 1);
    EXPECT_EQ(m_korvane->GetComPort(), "2");
    EXPECT_EQ(m_korvane->GetOpMode(), 1);
    EXPECT_EQ(m_korvane->GetRefFrq(), 24000012.5);
    EXPECT_EQ(m_korvane->GetPhaseCalibration(), 4.32);
    EXPECT_EQ(m_korvane->GetCheckRate(), 500);
    EXPECT_EQ(m_korvane->GetOutputGain(), 3);
    EXPECT_EQ(m_korvane->GetTipGuardManual(), 1);
    EXPECT_EQ(m_korvane->GetSearchStepFrq(), 5.0);
    EXPECT_EQ(m_korvane->GetPhaseSweepSamples(), 1024u);
    EXPECT_EQ(m_korvane->GetPhaseSweepTimePerSample(), 50u);

    ASSERT_EQ(m_korvane->LoadConfig("cantilever NCH"), 1);
    EXPECT_EQ(m_korvane->GetComPort(), "1");
    EXPECT_EQ(m_korvane->GetOpMode(), 0);
    EXPECT_NEAR(m_korvane->GetCenterFrq(), 301456.25, kFrequencyStep);
    EXPECT_EQ(m_korvane->GetLockRange(), 3) << "9 is clamped by the setter";
    EXPECT_EQ(m_korvane->GetSearchStepTime(), 0u) << "taken as stored";
    EXPECT_EQ(m_korvane->GetInputAutoGain(), 1) << "missing: the default";
    EXPECT_EQ(m_korvane->GetRefFrq(), 24000000.0);
    EXPECT_EQ(m_korvane->GetPhaseSweepSamples(), 128u);
    EXPECT_EQ(m_korvane->GetPhaseSweepEndFrq(), 500000.0);
}

TEST_F(Configurations, SavingKeepsTheRestOfTheFileByteForByte) {
    UseSampleProfile();
    const std::string before = ReadFileText(m_profilePath);
    ASSERT_EQ(m_korvane->LoadConfig("cantilever NCH"), 1);
    m_korvane->SetSearchStepTime(75);
    ASSERT_EQ(m_korvane->SaveConfig("Cantilever nch"), 1);
    const std::string after = ReadFileText(m_profilePath);
    const auto section = before.find("[cantilever NCH]");
    ASSERT_NE(section, std::string::npos);
    EXPECT_EQ(after.substr(0, section), before.substr(0, section)) << "the other sections";
    const std::string rest = after.substr(section);
    EXPECT_EQ(
        rest.rfind("[cantilever NCH]\r\ncomport=1\r\nOPMODE=0\r\nRefFrq=24000000.000000\r\n", 0),
        0u);
    EXPECT_NE(rest.find("\r\nlockrange=3\r\n"), std::string::npos);
    EXPECT_NE(rest.find("\r\nSearchStepTime=75\r\n"), std::string::npos);
    EXPECT_NE(
        rest.find(
            "\r\nPhaseSweepTimePerSample=20\r\nComment=set by hand, InputAutoGain left out\r\n"),
        std::string::npos);
    EXPECT_EQ(rest.find("\n\n"), std::string::npos);
    std::size_t bareLineFeeds = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        bareLineFeeds += after[i] == '\n' && (i == 0 || after[i - 1] != '\r');
    }
    EXPECT_EQ(bareLineFeeds, 0u) << "the file keeps its CRLF line ends";
    // Saved and loaded again, the section gives the same settings.
    MakeController();
    ASSERT_EQ(m_korvane->LoadConfig("cantilever NCH"), 1);
    EXPECT_EQ(m_korvane->GetSearchStepTime(), 75u);
    EXPECT_EQ(m_korvane->GetInputAutoGain(), 1);
}

TEST_F(Configurations, ACalibrationThatSavesAsZeroIsZeroToTheLoaderAndTheSetters) {
    // Six decimals keep 0.000000 of these: loaded as it stood, a save and a load would end on
    // the default, so the loader takes the default at once and the setters refuse them.
    ASSERT_TRUE(FileIo::MakeDirectories(m_home.File("config"), 0700));
    WriteFileText(m_profilePath, "[Tiny]\n"
                                 "RefFrq=0.0000004\n"
                                 "PhaseCalibration=0x1p-34\n");
    ASSERT_EQ(m_korvane->LoadConfig("Tiny"), 1);
    EXPECT_EQ(m_korvane->GetRefFrq(), 24000000.0);
    EXPECT_EQ(m_korvane->GetPhaseCalibration(), 4.5);
    ASSERT_EQ(m_korvane->SaveConfig("Tiny"), 1);
    ASSERT_EQ(m_korvane->LoadConfig("Tiny"), 1);
    EXPECT_EQ(m_korvane->GetPhaseCalibration(), 4.5);

    struct Case {
        double value;
        bool taken;
    };
    const Case cases[] = {{4e-7, false}, {-4e-7, false}, {6e-7, true}, {1e-6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(m_korvane->SetPhaseCalibration(c.value), c.taken ? 1 : 0);
        EXPECT_EQ(m_korvane->SetRefFrq(c.value), c.value > 0 && c.taken ? 1 : 0);
        if (!c.taken) {
            EXPECT_EQ(m_korvane->TakeRefusal(), KorvaneRefusal::InvalidValue);
            continue;
        }
        // What was taken comes back from the profile as its six decimals.
        ASSERT_EQ(m_korvane->SaveConfig("Tiny"), 1);
        ASSERT_EQ(m_korvane->LoadConfig("Tiny"), 1);
        EXPECT_EQ(m_korvane->GetPhaseCalibration(), 1e-6);
        EXPECT_EQ(m_korvane->GetRefFrq(), 1e-6);
    }
}

TEST_F(Configurations, ARealThatDoesNotParseTakesItsOwnDefault) {
    ASSERT_TRUE(FileIo::MakeDirectories(m_home.File("config"), 0700));
    WriteFileText(m_profilePath, "[Bad]\n"
                                 "RefFrq=fast\n"
                                 "PhaseCalibration=4.2\n"
                                 "CenterFrq=\n"
                                 "OffsetFrq=nan\n"
                                 "SearchStartFrq=12345.5\n"
                                 "SearchEndFrq=inf\n"
                                 "SearchStepFrq=\"7.5\"\n"
                                 "CheckRate=abc\n"
                                 "LockRange=258\n"
                                 "PhaseSweepStartFrq=0x1p14\n");
    ASSERT_EQ(m_korvane->LoadConfig("Bad"), 1);
    EXPECT_EQ(m_korvane->GetRefFrq(), 24000000.0);
    EXPECT_EQ(m_korvane->GetPhaseCalibration(), 4.2);
    EXPECT_NEAR(m_korvane->GetCenterFrq(), 100000.0, kFrequencyStep) << "not 4.2";
    EXPECT_NEAR(m_korvane->GetOffsetFrq(), 0.0, kFrequencyStep);
    EXPECT_EQ(m_korvane->GetSearchStartFrq(), 12345.5);
    EXPECT_EQ(m_korvane->GetSearchEndFrq(), 1000000.0) << "not 12345.5";
    EXPECT_EQ(m_korvane->GetSearchStepFrq(), 7.5);
    EXPECT_EQ(m_korvane->GetCheckRate(), 300) << "read as 0, a period no poll can run";
    EXPECT_EQ(m_korvane->GetLockRange(), 2) << "258 kept in 8 bits";
    EXPECT_EQ(m_korvane->GetPhaseSweepStartFrq(), 16384.0);
}

TEST_F(Configurations, ASweepRangeBeyondTheBoardLoadsInsideItAndSavesAsLoaded) {
    ASSERT_TRUE(FileIo::MakeDirectories(m_home.File("config"), 0700));
    WriteFileText(m_profilePath, "[Low end]\nPhaseSweepStartFrq=150000\nPhaseSweepEndFrq=1560\n"
                                 "[Zero end]\nPhaseSweepStartFrq=20000\nPhaseSweepEndFrq=0\n"
                                 "[High]\nPhaseSweepStartFrq=5000000\nPhaseSweepEndFrq=6000000\n");
    struct Case {
        const char* name;
        double start;
        double end;
    };
    // The end comes into the range first; a start not below it then becomes end - 1.
    const Case cases[] = {
        {"Low end", 9259.0, 9260.0},
        {"Zero end", 9259.0, 9260.0},
        {"High", 3000739.0, 3000740.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeController();
        ASSERT_EQ(m_korvane->LoadConfig(c.name), 1);
        EXPECT_EQ(m_korvane->GetPhaseSweepStartFrq(), c.start);
        EXPECT_EQ(m_korvane->GetPhaseSweepEndFrq(), c.end);
        ASSERT_EQ(m_korvane->SaveConfig(c.name), 1);
        MakeController();
        ASSERT_EQ(m_korvane->LoadConfig(c.name), 1);
        EXPECT_EQ(m_korvane->GetPhaseSweepStartFrq(), c.start) << "saved and loaded again";
        EXPECT_EQ(m_korvane->GetPhaseSweepEndFrq(), c.end) << "saved and loaded again";
    }
}

TEST_F(Configurations, AnyBytesLoadAndTheNextSaveIsWellFormed) {
    ASSERT_TRUE(FileIo::MakeDirectories(m_home.File("config"), 0700));
    std::mt19937 random(7);
    std::string garbage(200000, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random() & 0xFF);
    }
    const std::string contents[] = {
        garbage,
        "[Korvane-LastConfig]\nCenterFrq=" + std::string(10 * 1024 * 1024, '9') + "\n",
        "[X]\nCheckRate=11\n[x]\nCheckRate=12\n",
    };
    for (const auto& content : contents) {
        WriteFileText(m_profilePath, content);
        MakeController();
        EXPECT_EQ(m_korvane->LoadConfig("Korvane-LastConfig"), 1);
        EXPECT_EQ(m_korvane->LoadConfig("X"), 1);
        m_korvane->SetSearchStepFrq(3.5);
        ASSERT_EQ(m_korvane->SaveConfig("Fresh"), 1);
        const std::string saved = ReadFileText(m_profilePath);
        EXPECT_EQ(saved.compare(0, content.size(), content), 0) << "old bytes kept";
        MakeController();
        ASSERT_EQ(m_korvane->LoadConfig("Fresh"), 1);
        EXPECT_EQ(m_korvane->GetSearchStepFrq(), 3.5);
    }
    MakeController();
    m_korvane->LoadConfig("x");
    EXPECT_EQ(m_korvane->GetCheckRate(), 11) << "the first of two equal sections counts";
}

TEST_F(Configurations, AFailedSaveReturnsZeroAndLeavesTheOldFile) {
    ASSERT_EQ(m_korvane->SaveConfig("Korvane-LastConfig"), 1);
    const std::string before = ReadFileText(m_profilePath);
    m_korvane->SetSearchStepTime(99);
    PermissionsEnforced asUser;
    ::chmod(m_home.File("config").c_str(), 0500);
    EXPECT_EQ(m_korvane->SaveConfig("Korvane-LastConfig"), 0) << "read-only folder";
    ::chmod(m_home.File("config").c_str(), 0700);
    EXPECT_EQ(ReadFileText(m_profilePath), before);
    EXPECT_EQ(ListFolder(m_home.File("config")), "korvane.ini");
    ::chmod(m_profilePath.c_str(), 0444);
    EXPECT_EQ(m_korvane->SaveConfig("Korvane-LastConfig"), 0) << "read-only file";
    EXPECT_EQ(ReadFileText(m_profilePath), before);
    ::chmod(m_profilePath.c_str(), 0200);
    EXPECT_EQ(m_korvane->SaveConfig("Korvane-LastConfig"), 0) << "unreadable file";
    ::chmod(m_profilePath.c_str(), 0600);
    EXPECT_EQ(ReadFileText(m_profilePath), before);
    EXPECT_EQ(m_korvane->SaveConfig("Korvane-LastConfig"), 1);
    EXPECT_NE(ReadFileText(m_profilePath).find("SearchStepTime=99"), std::string::npos);
}

TEST_F(Configurations, NamesThatWouldChangeTheFileAreRefused) {
    ASSERT_EQ(m_korvane->SaveConfig("Keep"), 1);
    const std::string before = ReadFileText(m_profilePath);
    for (const char* name : {"two\nlines", "cr\rname", "[Keep]", "a]b", "", "   ", "tab\t"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(m_korvane->SaveConfig(name), 0);
        EXPECT_EQ(m_korvane->TakeRefusal(), KorvaneRefusal::InvalidValue);
        EXPECT_EQ(ReadFileText(m_profilePath), before);
    }
    m_log.Clear();
    EXPECT_EQ(m_korvane->LoadConfig("Keep]\n[Other"), 0);
    EXPECT_EQ(m_korvane->TakeRefusal(), KorvaneRefusal::InvalidValue);
    EXPECT_TRUE(m_log.Events().empty()) << "a refused load changes nothing";
    EXPECT_EQ(m_korvane->LoadConfig(""), 1) << "no such section: the defaults";
}

TEST_F(Configurations, APortTextWithALineBreakCannotAddSections) {
    ASSERT_EQ(m_korvane->OpenPort("1\r\n[Injected]\r\nOpMode=1"), 1);
    ASSERT_EQ(m_korvane->SaveConfig("Port"), 1);
    const std::string text = ReadFileText(m_profilePath);
    EXPECT_NE(text.find("\nComPort=1\n"), std::string::npos);
    EXPECT_EQ(text.find("Injected"), std::string::npos);
}

TEST_F(Configurations, TheProfileLivesInTheConfigFolder) {
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string savedConfig = oldConfig ? oldConfig : "";
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    ::setenv("HOME", "/home/user", 1);
    EXPECT_EQ(DefaultProfilePath(), "/somewhere/config/korvane.ini");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(DefaultProfilePath(), "/home/user/.config/korvane.ini");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DefaultProfilePath(), "/home/user/.config/korvane.ini");
    ::setenv("XDG_CONFIG_HOME", m_home.File("xdg").c_str(), 1);
    InstrumentPlatform platform = Platform();
    platform.profilePath.clear();
    CKorvane korvane(platform);
    EXPECT_EQ(korvane.GetProfilePath(), m_home.File("xdg") + "/korvane.ini");
    EXPECT_EQ(korvane.SaveConfig("Korvane-LastConfig"), 1) << "the folder is made";
    EXPECT_TRUE(FileExists(m_home.File("xdg/korvane.ini")));
    oldConfig ? ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

TEST_F(Configurations, DuringASweepALoadIsRefusedAndChangesNothing) {
    OpenPort();
    ASSERT_EQ(m_korvane->PhaseSweepStart(), 1);
    m_log.Clear();
    EXPECT_EQ(m_korvane->LoadConfig("Defaults"), 0);
    EXPECT_EQ(m_korvane->TakeRefusal(), KorvaneRefusal::SweepRunning);
    EXPECT_TRUE(m_log.Events().empty());
    EXPECT_EQ(m_korvane->GetPhaseSweepSamples(), 128u);
    EXPECT_EQ(m_korvane->GetOutputGain(), 0) << "nothing of the profile is loaded";
    m_korvane->PhaseSweepAbort();
    EXPECT_EQ(m_korvane->LoadConfig("Defaults"), 1);
    EXPECT_EQ(m_korvane->GetOutputGain(), 1);
}

} // namespace
