#pragma once

#include <cstdint>
#include <string>

class IPortIo;
class IPortAccess;
class IDelayTimer;

/// The PLL FM detector board on a parallel port: bit-serial frames, the board's register
/// set with a cache of every setting, and the conversions between board words and units.
/// No lock of its own: callers serialize whole transactions.
class CPllBoard {
public:
    /// The three interfaces must outlive the board: destroying an open board closes it.
    CPllBoard(IPortIo& io, IPortAccess& access, IDelayTimer& delay);
    virtual ~CPllBoard();
    CPllBoard(const CPllBoard&) = delete;
    CPllBoard& operator=(const CPllBoard&) = delete;

    // --- opening and sequences
    /// Opens LPT`port` (1..3). Returns 1 when the port exists and access was granted, else 0
    /// (no such port, or access refused: GetPortError() says why). Whether a board answers
    /// is CommunicationTest's business: a silent board still opens.
    int Open(int port, double refFrq, double phaseCalibration);
    /// Gives the port and the delays back; the primitives are no-ops until the next Open.
    void Close();
    void WriteAllSettings();
    int CommunicationTest();
    /// Why the last Open failed, for the user ("" when it did not fail).
    std::string GetPortError() const;

    // --- setters: cache the value and send its register at once
    int SetLockRange(int selection);
    void SetPllMode(int flag);
    int SetOutputGain(int selection);
    void SetOutputPolarity(int flag);
    void SetOutputLowPass(int flag);
    void SetTipGuardAuto(int flag);
    void SetTipGuardPolarity(int flag);
    int SetInputGain(int selection);
    double SetFrequency(double hz);

    // --- reads
    int ReadLockBit();
    /// -1 amplitude too low, 0 in range, +1 too high.
    int AmplitudeCheck();
    std::int16_t ReadWord();
    double ReadFrequencyDeviation();
    double ReadPhase();

    // --- conversions (read the cached reference, calibration and lock range)
    std::int32_t FrequencyToWord(double hz) const;
    double WordToFrequency(std::int32_t word) const;
    double GetLockRangeWidth() const;
    double GetOutputSensitivity() const;
    double GetOutputSensitivity(int outputGainSelection) const;
    double GetPhaseSensitivity() const;
    static double GetOutputGainFactor(int selection);
    static double GetInputRange(int inputGainSelection);

    // --- cache (what was last sent)
    double GetRefFrq() const { return m_refFrq; }
    double GetPhaseCalibration() const { return m_phaseCalibration; }
    double GetFrequency() const { return m_frequency; }
    int GetLockRange() const { return m_lockRange; }
    int GetPllMode() const { return m_pllMode; }
    int GetOutputGain() const { return m_outputGain; }
    int GetOutputPolarity() const { return m_outputPolarity; }
    int GetOutputLowPass() const { return m_outputLowPass; }
    int GetTipGuardAuto() const { return m_tipGuardAuto; }
    int GetTipGuardPolarity() const { return m_tipGuardPolarity; }
    int GetInputGain() const { return m_inputGain; }
    std::uint16_t GetBaseAddress() const { return m_baseAddress; }

    // --- bit-level primitives (no-ops while the base address is 0)
    void ShiftOut(std::uint32_t value, int n);
    void Strobe();
    void LongStrobe(int count);
    int ReadBit();
    void WriteRegister(std::uint32_t value, int n, int address);
    void SelectSource(int source);

private:
    void WriteControl();
    void WriteInputGain();
    void WriteFrequency();
    void StrobeAddress3();
    void WriteLoopback(int bit);
    int ReadLoopback();
    int ReadAmplitudeLow();
    int ReadAmplitudeHigh();
    void WritePort(std::uint8_t value);
    void WaitWrite();
    double LockRangeScale() const; ///< 2^s for the cached lock range selection

    IPortIo& m_io;
    IPortAccess& m_access;
    IDelayTimer& m_delay;

    // port
    std::uint16_t m_baseAddress = 0;
    std::uint16_t m_portTable[4] = {0, 888, 632, 956};
    std::int16_t m_writeDelay = 0;
    std::int16_t m_readDelay = 0;
    int m_delaysAllocated = 0;
    bool m_granted = false; ///< the range base..base+1 is held
    std::string m_portError;

    // cache
    double m_refFrq = 24000000.0;
    double m_phaseCalibration = 4.5;
    int m_lockRange = 0;
    int m_pllMode = 1;
    int m_outputGain = 0;
    int m_outputPolarity = 1;
    int m_outputLowPass = 0;
    int m_tipGuardAuto = 0;
    int m_tipGuardPolarity = 1;
    int m_inputGain = 0;
    double m_frequency = 100000.0;
};
