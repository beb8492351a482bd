#include "ScpiCommand.h"
#include "ScpiFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

/// A line, the response it gives (without LF; "" for none) and the errors it queues.
struct LineCase {
    const char* line;
    const char* reply;
    std::vector<std::string> errors;
};

class ScpiCommandsTest : public ScpiFixture {
protected:
    void RunTable(const std::vector<LineCase>& cases) {
        for (const LineCase& c : cases) {
            const std::string out = Send(c.line);
            const std::string expected = *c.reply ? std::string(c.reply) + "\n" : "";
            EXPECT_EQ(out, expected) << "line: " << c.line;
            EXPECT_EQ(Errors(), c.errors) << "line: " << c.line;
        }
    }
};

const std::string kUndefined = "-113,\"Undefined header\"";

TEST_F(ScpiCommandsTest, GrammarAndSettingsAsTheClientsWriteThem) {
    RunTable({
        {"*IDN?", "Wendmark,Korvane,LPT1,9.8.7", {}},
        {"SYST:VERS?", "1999.0", {}},
        {"FREQ:CENT 150 KHZ;OFFS 10", "", {}},
        {"SOUR:FREQ:CENT 0.15 MHZ;:SENS:MODE CONS;MODE?", "CONS", {}},
        {"MODE PLL;LOCK:RANG 2;RANG?;:INP:GAIN 3;GAIN?;GAIN:AUTO OFF;AUTO?", "2;3;0", {}},
        {"OUTP:GAIN MAX;GAIN?;POL INV;POL?;FILT:LPAS ON;LPAS:STAT?", "3;INV;1", {}},
        {"TIPG 0;TIPG?;POL NEG;POL?", "0;NEG", {}},
        {"SEAR:FREQ:STAR 20 KHZ;STOP 300000;STEP 50;:SEAR:DWEL 30 MS;DWEL?", "0.03", {}},
        {"SEAR:FREQ:STAR?;STOP?;STEP?", "20000;300000;50", {}},
        {"SWE:FREQ:RANG 140e3,160e3;RANG?;:SWE:POIN 64;DWEL 5ms;POIN?;DWEL?",
         "140000,160000;64;0.005",
         {}},
        {"SWE:FREQ:STAR?;STOP?", "140000;160000", {}},
        {"FREQ:CENT? MIN;CENT? MAX;CENT? DEF", "9260;3000740;100000", {}},
        {"FREQ:OFFS DEF;OFFS?", "0", {}},
        {"FORM REAL,64;FORM?;FORM ASC;FORM?;FORM:BORD SWAP;BORD?", "REAL,64;ASC;SWAP", {}},
        // errors, and what comes before them still runs
        {"FOO:BAR 1", "", {kUndefined}},
        {"SEAR:STAT 1", "", {"-113,\"Undefined header;query only\""}},
        {"*IDN?;FREQ:CENT 1 S", "Wendmark,Korvane,LPT1,9.8.7", {"-131,\"Invalid suffix;S\""}},
        {"FREQ:CENT", "", {"-109,\"Missing parameter\""}},
        {"FREQ:CENT 1,2", "", {"-108,\"Parameter not allowed\""}},
        {"FREQ:CENT 'x'", "", {"-104,\"Data type error;a number is needed\""}},
        {"FREQ:CENT 5", "", {"-222,\"Data out of range;the value lies outside 9260 to 3000740\""}},
        {"LOCK:RANG 4", "", {"-222,\"Data out of range;the value lies outside 0 to 3\""}},
        {"MODE FAST", "", {"-224,\"Illegal parameter value;PLL|CONStant\""}},
        {"MODE 1", "", {"-104,\"Data type error;PLL|CONStant\""}},
        {"TIPG MAYBE", "", {"-224,\"Illegal parameter value;ON, OFF, 1 or 0\""}},
        {"SWE:FREQ:STAR 170000",
         "",
         {"-221,\"Settings conflict;the sweep's start must lie below its stop: "
          "SWEep:FREQuency:RANGe sets both\""}},
        {"SWE:FREQ:RANG 2e5,1e5",
         "",
         {"-221,\"Settings conflict;the sweep's start must lie below its stop\""}},
        {"FORM REAL,32", "", {"-222,\"Data out of range;the value lies outside 64 to 64\""}},
        {"SOUR2:FREQ:CENT?", "", {"-114,\"Header suffix out of range\""}},
        {"SYST:ERR:COUN?", "0", {}},
        {"FREQ:CENT 1e5;FREQ:CENT 1.5e5", "", {}}, // a full header again: from the root
        // the settings above are what the controller holds
        {"INP:GAIN?;:LOCK:RANG?;:OUTP:POL?", "3;2;INV", {}},
    });
    EXPECT_EQ(m_korvane->GetInputGain(), 3);
    EXPECT_EQ(m_korvane->GetOutputPol(), 0);
    EXPECT_EQ(m_korvane->GetPhaseSweepSamples(), 64u);
    EXPECT_EQ(m_korvane->GetSearchStepTime(), 30u);
    EXPECT_EQ(m_korvane->GetOpMode(), 0);
    // Frequencies read back as the board quantized them, center and offset alike.
    EXPECT_NEAR(m_korvane->GetCenterFrq(), 150000.0, 0.01);
    EXPECT_NEAR(m_korvane->GetOffsetFrq(), 0.0, 0.01); // DEFault
    EXPECT_EQ(Send(":SOURCE1:FREQUENCY:CENTER?;offs?"),
              ScpiNumber(m_korvane->GetCenterFrq()) + ";" + ScpiNumber(m_korvane->GetOffsetFrq()) +
                  "\n");
}

TEST_F(ScpiCommandsTest, ErrorQueueThroughSystemErrorAndTheStatusByte) {
    RunTable({
        {"*ESE 60;*SRE 32;FOO;BAR", "", {kUndefined}},
    });
    // RunTable drained the queue; fill it again and read it over SCPI.
    Send("FOO");
    Send("FREQ:CENT 5");
    EXPECT_EQ(Send("SYST:ERR:COUN?;*STB?"), "2;100\n"); // 0x04 EAV | 0x20 ESB | 0x40 RQS
    EXPECT_EQ(Send("SYST:ERR?;ERR:NEXT?;:SYST:ERR?"),
              "-113,\"Undefined header\";-222,\"Data out of range;the value lies outside 9260 "
              "to 3000740\";0,\"No error\"\n");
    EXPECT_EQ(Send("*ESR?;*ESR?"), "48;0\n");
    for (int i = 0; i < 20; ++i) {
        Send("FOO");
    }
    EXPECT_EQ(Send("SYST:ERR:COUN?"), "16\n");
    Send("*CLS");
    EXPECT_EQ(Send("SYST:ERR?;*STB?"), "0,\"No error\";0\n");
}

TEST_F(ScpiCommandsTest, BadBytesAndLongLinesChangeNothingAndTheSessionServesOn) {
    const double center = m_korvane->GetCenterFrq();
    Send(std::string("FREQ:CENT 2e5\0;*RST", 19));
    EXPECT_EQ(Errors(), std::vector<std::string>{"-101,\"Invalid character\""});
    Send("\x80\x81\xfe garbage \x01\x02");
    EXPECT_EQ(Errors().size(), 1u);
    // A line over 64 KiB: none of it runs, -223 once, the rest up to its LF dropped.
    const std::string tooLong = "FREQ:CENT 3e5;" + std::string(70 * 1024, ' ');
    m_sessions[0]->Receive(tooLong);
    m_sessions[0]->Receive(";*RST;FREQ:CENT 4e5\n*IDN?\n");
    EXPECT_EQ(TakeOutput(), "Wendmark,Korvane,LPT1,9.8.7\n");
    EXPECT_EQ(Errors(),
              std::vector<std::string>{"-223,\"Too much data;the line is longer than 64 KiB\""});
    EXPECT_EQ(Send(tooLong + "\n*IDN?").substr(0, 8), "Wendmark");
    EXPECT_EQ(Errors().size(), 1u);
    // An unterminated line does not run, and runs once its LF comes.
    m_sessions[0]->Receive("FREQ:CENT?");
    EXPECT_EQ(TakeOutput(), "");
    m_sessions[0]->Receive("\r\n");
    EXPECT_EQ(TakeOutput(), ScpiNumber(center) + "\n");
    EXPECT_EQ(m_korvane->GetCenterFrq(), center);
}

TEST_F(ScpiCommandsTest, RefusalsOfTheControllerAreSettingsConflictsAndChangeNothing) {
    Send("SWE:FREQ:RANG 140e3,160e3;:SWE:POIN 20;DWEL 10 MS");
    EXPECT_EQ(Send("SWE;STAT?"), "1\n");
    m_log.Clear();
    RunTable({
        {"FREQ:CENT 120000",
         "",
         {"-221,\"Settings conflict;a phase sweep is measuring: change it when the sweep has "
          "ended or abort the sweep\""}},
        {"*RST",
         "",
         {"-221,\"Settings conflict;a phase sweep is measuring: change it when the sweep has "
          "ended or abort the sweep\""}},
        {"SEAR",
         "",
         {"-221,\"Settings conflict;a phase sweep is measuring: change it when the sweep has "
          "ended or abort the sweep\""}},
        {"SWE:FIT?",
         "",
         {"-230,\"Data corrupt or stale;a phase sweep is measuring: fit it when it has ended\""}},
        {"*TST?",
         "",
         {"-221,\"Settings conflict;a phase sweep is measuring: change it when the sweep has "
          "ended or abort the sweep\""}},
    });
    EXPECT_TRUE(m_log.Events().empty());
    Send("SWE:ABOR");
    EXPECT_EQ(Send("SWE:STAT?;*TST?"), "0;0\n");
    // No board on the port: -241 for the sweep; a setting is kept and says it did not reach it.
    m_korvane->ClosePort();
    RunTable({
        {"SWE",
         "",
         {"-241,\"Hardware missing;no board answers on the port: a sweep would measure "
          "nothing\""}},
        {"*TST?;*IDN?", "1;Wendmark,Korvane,0,9.8.7", {}},
        {"INP:GAIN 2",
         "",
         {"-241,\"Hardware missing;the port is not open: the value is kept and reaches the "
          "board when it answers\""}},
    });
    EXPECT_EQ(m_korvane->GetInputGain(), 2);
}

TEST_F(ScpiCommandsTest, SearchAndSweepWithStatusRegistersAndOperationComplete) {
    Send("STAT:OPER:ENAB 9;*SRE 128;SEAR:FREQ:STAR 140000;STOP 160000;STEP 100");
    // *OPC? waits for the search: the reply and the rest of the line come at its end.
    EXPECT_EQ(Send("SEAR;STAT?;:STAT:OPER:COND?;*OPC?;:SEAR:STAT?;RES?"), "");
    EXPECT_TRUE(m_sessions[0]->IsWaiting());
    // Later lines wait too; another connection is served meanwhile.
    m_sessions[0]->Receive("FREQ:CENT?\n");
    const int other = Connect("127.0.0.1:40001");
    EXPECT_EQ(Send("SEAR:STAT?;*OPC", other), "1\n");
    EXPECT_EQ(Send("*ESR?", other), "0\n");
    RunOperationToEnd();
    EXPECT_FALSE(m_sessions[0]->IsWaiting());
    const std::string found = ScpiNumber(m_korvane->GetCenterFrq());
    EXPECT_EQ(TakeOutput(), "1;1;1;0;FOUND\n" + found + "\n");
    EXPECT_NEAR(m_korvane->GetCenterFrq(), 150000.0, 200.0);
    EXPECT_EQ(Send("*STB?;STAT:OPER?;*STB?;STAT:OPER?"), "192;1;0;0\n"); // OPER summary and RQS
    EXPECT_EQ(Send("*ESR?", other), "1\n"); // *OPC of the other connection, set at the end

    // A sweep across the resonance, *WAI, its data and its fit.
    Send("SWE:FREQ:RANG 146 KHZ,154 KHZ;:SWE:POIN 41;DWEL 10 MS");
    EXPECT_EQ(Send("SWE;*WAI;STAT:OPER?;:SWE:COUN?"), "");
    RunOperationToEnd();
    EXPECT_EQ(TakeOutput(), "8;41\n");
    const std::string fit = Send("SWE:FIT?");
    double f0 = 0, q = 0;
    ASSERT_EQ(std::sscanf(fit.c_str(), "%lf,%lf", &f0, &q), 2) << fit;
    EXPECT_NEAR(f0, 150000.0, 50.0);
    EXPECT_NEAR(q, 300.0, 60.0);
    EXPECT_EQ(std::count(fit.begin(), fit.end(), ','), 7) << fit;

    const std::string ascii = Send("SWE:DATA?");
    EXPECT_EQ(std::count(ascii.begin(), ascii.end(), ','), 81);
    EXPECT_EQ(ascii.substr(0, ascii.find(',')), ScpiNumber(146000.0));
    // REAL,64: a definite-length block of big-endian doubles, or little-endian when swapped.
    const std::string block = Send("FORM REAL;:SWE:DATA?");
    ASSERT_EQ(block.substr(0, 5), "#3656");
    ASSERT_EQ(block.size(), 5u + 656u + 1u);
    unsigned char first[8];
    std::memcpy(first, block.data() + 5, 8);
    std::uint64_t bits = 0;
    for (const unsigned char byte : first) {
        bits = bits << 8 | byte;
    }
    EXPECT_EQ(std::bit_cast<double>(bits), 146000.0);
    const std::string swapped = Send("FORM:BORD SWAP;:SWE:DATA?");
    double value = 0;
    std::memcpy(&value, swapped.data() + 5, 8);
    EXPECT_EQ(value, 146000.0);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ScpiCommandsTest, ReadingsAreTheControllersLastReading) {
    StatusTick();
    const KorvaneReading& r = m_korvane->GetLastReading();
    ASSERT_EQ(r.connected, 1);
    ASSERT_EQ(r.opMode, 0);
    ASSERT_TRUE(r.inputFrqHz && r.shiftHz && r.deviationHz);
    // The PLL mode measures frequencies, no phase: the phase is SCPI's not-a-number.
    EXPECT_EQ(Send("MEAS:FREQ?;SHIF?;DEV?;PHAS?;LOCK?"),
              ScpiNumber(*r.inputFrqHz) + ";" + ScpiNumber(*r.shiftHz) + ";" +
                  ScpiNumber(*r.deviationHz) + ";9.91E+37;" + std::to_string(r.locked) + "\n");
    std::string read = Send("READ?");
    EXPECT_EQ(std::count(read.begin(), read.end(), ','), 7) << read;
    EXPECT_EQ(read.substr(0, read.find(',')), ScpiNumber(r.timeS));
    EXPECT_NE(read.find(",9.91E+37,"), std::string::npos) << read;
    EXPECT_EQ(read.substr(read.rfind(',')), ",1\n");

    // The constant-frequency mode measures the phase and no frequency.
    ASSERT_EQ(Send("MODE CONS;:MODE?"), "CONS\n");
    StatusTick();
    const KorvaneReading& c = m_korvane->GetLastReading();
    ASSERT_TRUE(c.phaseDeg);
    EXPECT_EQ(Send("MEAS:FREQ?;PHAS?"), std::string("9.91E+37;") + ScpiNumber(*c.phaseDeg) + "\n");
    read = Send("READ?");
    EXPECT_EQ(read.substr(read.find(',') + 1, 9), "9.91E+37,") << read;
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ScpiCommandsTest, OneTruthWithTheWindowAndTheListeners) {
    // A change of the window (the controller's setter) is what the next query returns ...
    m_korvane->SetCenterFrq(123456.0);
    m_korvane->SetInputGain(4);
    EXPECT_EQ(Send("FREQ:CENT?;:INP:GAIN?"), ScpiNumber(m_korvane->GetCenterFrq()) + ";4\n");
    // ... and a change over SCPI reaches every listener as the window's would.
    m_log.Clear();
    Send("INP:GAIN 1;:OUTP:FILT:LPAS ON");
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"1000/6", "1000/8"}));
}

TEST_F(ScpiCommandsTest, ResetGivesWhatAMissingConfigurationGives) {
    Send("FREQ:CENT 2e5;OFFS 30;:MODE CONS;LOCK:RANG 3;:INP:GAIN 4;GAIN:AUTO 0;:OUTP:GAIN 3");
    Send("OUTP:POL INV;FILT:LPAS 1;:TIPG 0;POL NEG;:SWE:FREQ:RANG 1e6,2e6;:SWE:POIN 3;DWEL 0.9");
    Send("SEAR:FREQ:STAR 2e6;STOP 2e4;STEP 3;:SEAR:DWEL 0.5");
    Send("*RST");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    std::vector<std::string> reset;
    for (const ScpiSetting& s : ScpiSettings()) {
        reset.push_back(Send(std::string(s.pattern) + "?"));
    }
    // The same controller after loading a configuration that the profile does not have.
    m_korvane->LoadConfig("no such configuration");
    for (std::size_t i = 0; i < ScpiSettings().size(); ++i) {
        EXPECT_EQ(reset[i], Send(std::string(ScpiSettings()[i].pattern) + "?"))
            << ScpiSettings()[i].pattern;
    }
}

TEST_F(ScpiCommandsTest, ConfigurationsAreNamesNeverPaths) {
    const std::string nameError =
        "-257,\"File name error;a configuration is a name of 1 to 64 characters, without / or "
        "\\, brackets or control characters, not starting with .\"";
    RunTable({
        {"FREQ:CENT 120000;:MMEM:STOR:STAT 'bench 1'", "", {}},
        {"FREQ:CENT 130000;:MMEM:LOAD:STAT \"bench 1\"", "", {}},
        {"MMEM:LOAD:STAT 'other'",
         "",
         {"-256,\"File name not found;no configuration of that name\""}},
        {"MMEM:STOR:STAT ''", "", {nameError}},
        {"MMEM:STOR:STAT '../etc/passwd'", "", {nameError}},
        {"MMEM:STOR:STAT 'a\\b'", "", {nameError}},
        {"MMEM:STOR:STAT '.hidden'", "", {nameError}},
        {"MMEM:STOR:STAT '[x]'", "", {nameError}},
        {"MMEM:LOAD:STAT '/tmp/x'", "", {nameError}},
        {"MMEM:STOR:STAT bench", "", {"-104,\"Data type error;the name is a quoted string\""}},
    });
    EXPECT_NEAR(m_korvane->GetCenterFrq(), 120000.0, 0.01);
    Send("MMEM:STOR:STAT '" + std::string(65, 'x') + "'");
    EXPECT_EQ(Errors(), std::vector<std::string>{nameError});
    Send("MMEM:STOR:STAT '" + std::string(64, 'x') + "'");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ScpiCommandsTest, TheLockGivesOneConnectionWriteControl) {
    const int other = Connect("[::1]:40001");
    EXPECT_EQ(Send("SYST:LOCK:OWN?"), "NONE\n");
    EXPECT_EQ(Send("SYST:LOCK?;LOCK:OWN?", other), "1;\"[::1]:40001\"\n");
    EXPECT_EQ(Send("SYST:LOCK:REQ?;:FREQ:CENT 2e5;CENT?;:FORM REAL;*ESE 4"),
              "0;" + ScpiNumber(m_korvane->GetCenterFrq()) + "\n");
    EXPECT_EQ(Errors(), std::vector<std::string>{"-203,\"Command protected;another connection "
                                                 "holds the lock ([::1]:40001)\""});
    Send("SYST:LOCK:REL");
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "-200,\"Execution error;this connection does not hold the lock\""});
    EXPECT_EQ(Send("FREQ:CENT 2e5;:SYST:ERR:COUN?", other), "0\n");
    // The window is never locked out.
    EXPECT_EQ(m_korvane->SetInputGain(2), 1);
    // The holder going away releases the lock.
    Disconnect(other);
    EXPECT_EQ(Send("SYST:LOCK:OWN?;:INP:GAIN 3;GAIN?"), "NONE;3\n");
}

TEST_F(ScpiCommandsTest, AControllerThatEndsFirstLeavesTheSessionsInert) {
    m_korvane.reset(); // the window closed before the server went
    EXPECT_FALSE(m_instrument->Available());
    EXPECT_EQ(Send("*IDN?;FREQ:CENT 2e5"), "");
    m_sessions.clear();
    m_instrument.reset(); // leaves the gone controller alone
}

class ScpiReadOnlyTest : public ScpiFixture {
protected:
    ScpiReadOnlyTest() : ScpiFixture({true, "1.0"}) {}
};

TEST_F(ScpiReadOnlyTest, ServesQueriesAndTheConnectionsOwnSettingsOnly) {
    const std::string protectedError = "-203,\"Command protected;the server serves queries only\"";
    const double center = m_korvane->GetCenterFrq();
    for (const char* line :
         {"FREQ:CENT 2e5", "*RST", "SEAR", "SWE", "SWE:ABOR", "SEAR:ABOR", "MMEM:STOR:STAT 'a'",
          "MMEM:LOAD:STAT 'a'", "SYST:LOCK?", "SYST:LOCK:REL"}) {
        EXPECT_EQ(Send(line), "") << line;
        EXPECT_EQ(Errors(), std::vector<std::string>{protectedError}) << line;
    }
    EXPECT_EQ(Send("FORM REAL;FORM?;*ESE 4;*ESE?;*SRE 8;*CLS;:STAT:OPER:ENAB 1;:STAT:PRES;"
                   ":STAT:QUES:ENAB?;:FREQ:CENT?;*IDN?"),
              "REAL,64;4;0;" + ScpiNumber(center) + ";Wendmark,Korvane,LPT1,1.0\n");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    EXPECT_FALSE(m_korvane->IsSearching());
}

} // namespace
