/*
 * Drives a fresh ScpiStatus in each test through its error queue, its event bits or its latched
 * condition registers, and checks how these add up in the status byte.
 */
#include "ScpiStatus.h"

#include <gtest/gtest.h>

namespace {

TEST(ScpiStatusTest, ErrorQueueKeepsOrderDetailsAndOverflows) {
    ScpiStatus status;
    EXPECT_EQ(status.PopError(), "0,\"No error\"");
    status.PushError(-113);
    status.PushError(-221, "a \"sweep\" runs");
    EXPECT_EQ(status.ErrorCount(), 2u);
    EXPECT_EQ(status.PopError(), "-113,\"Undefined header\"");
    EXPECT_EQ(status.PopError(), "-221,\"Settings conflict;a \"\"sweep\"\" runs\"");
    EXPECT_EQ(status.PopError(), "0,\"No error\"");

    for (int i = 0; i < 20; ++i) {
        status.PushError(-222);
    }
    EXPECT_EQ(status.ErrorCount(), ScpiStatus::kQueueSize);
    // The last slot is given up to the overflow mark, so kQueueSize - 1 of the 20 errors survive.
    for (std::size_t i = 0; i + 1 < ScpiStatus::kQueueSize; ++i) {
        EXPECT_EQ(status.PopError(), "-222,\"Data out of range\"");
    }
    EXPECT_EQ(status.PopError(), "-350,\"Queue overflow\"");
    EXPECT_EQ(status.PopError(), "0,\"No error\"");
}

TEST(ScpiStatusTest, ErrorClassesSetTheirEventBitsAndTheStatusByteSummarises) {
    ScpiStatus status;
    status.PushError(-113);
    status.PushError(-221);
    status.PushError(-350);
    EXPECT_EQ(status.EventStatus(),
              ScpiStatus::kCommandError | ScpiStatus::kExecutionError | ScpiStatus::kDeviceError);
    EXPECT_EQ(status.StatusByte(), 0x04); // error queue not empty; ESB not enabled
    status.SetEventStatusEnable(ScpiStatus::kExecutionError);
    status.SetServiceRequestEnable(0xFF);
    // Bit 0x40 is the service request itself and cannot enable itself, so 0xFF is stored as 0xBF.
    EXPECT_EQ(status.ServiceRequestEnable(), 0xBF);
    EXPECT_EQ(status.StatusByte(), 0x04 | 0x20 | 0x40);
    EXPECT_EQ(status.TakeEventStatus(), 0x38);
    EXPECT_EQ(status.EventStatus(), 0);
    // The three errors are still queued here; Clear must empty the queue too for 0x04 to go.
    status.Clear();
    EXPECT_EQ(status.StatusByte(), 0);
}

TEST(ScpiStatusTest, ConditionsLatchOnRisingEdgesIntoEnabledSummaries) {
    using R = ScpiStatus::Register;
    ScpiStatus status;
    status.UpdateConditions(0x0001, 0x0002);
    // The operation bit falls again, but its event stays latched, which is why enabling it
    // afterwards still raises 0x80.
    status.UpdateConditions(0x0000, 0x0002);
    EXPECT_EQ(status.Condition(R::Operation), 0);
    EXPECT_EQ(status.StatusByte(), 0); // nothing enabled
    status.SetEnable(R::Operation, 0x0009);
    status.SetEnable(R::Questionable, 0x0002);
    EXPECT_EQ(status.StatusByte(), 0x80 | 0x08);
    EXPECT_EQ(status.TakeEvent(R::Operation), 0x0001);
    EXPECT_EQ(status.TakeEvent(R::Operation), 0);
    EXPECT_EQ(status.StatusByte(), 0x08);
    // The questionable event has not been read; its summary bit goes with the enable mask.
    status.Preset();
    EXPECT_EQ(status.Enable(R::Questionable), 0);
    EXPECT_EQ(status.StatusByte(), 0);
}

} // namespace
