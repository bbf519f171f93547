/*
 * Checks the record of a phone event, which holds a kind, a call reference, a conference handle,
 * texts, an origin and a reason. One test fills it and calls reset() to see what is cleared and
 * what outlives it, another tries the length limit of the texts. The last one pins the numbers of
 * the event kinds that count as request completions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "call/phone_message.h"

namespace {

TEST(PhoneMessage, ResetEmptiesTheEventButKeepsReasonAndOrigin)
{
    PhoneMessage message;
    EXPECT_EQ(message.kind(), PhoneEventKind::Unknown);
    message.setCallReference(12);
    message.setKind(PhoneEventKind::Conferenced);
    message.texts().setCallerID("0301234");
    message.texts().setChargingInfo("1,20");
    message.setOrigin(LINECALLORIGIN_INBOUND);
    message.setReason(LINECALLREASON_DIRECT);
    // All bits set at the width of a pointer, so a setter or field that cut the handle to 32 bits
    // would show on a 64-bit build.
    const auto conference = reinterpret_cast<HTAPICALL>(static_cast<std::uintptr_t>(~0ull));
    message.setParentConferenceCall(conference);
    EXPECT_EQ(message.parentConferenceCall(), conference);  // the whole handle, not 32 bits of it

    message.reset();
    EXPECT_EQ(message.callReference(), 0);
    EXPECT_EQ(message.kind(), PhoneEventKind::Unknown);
    EXPECT_EQ(message.parentConferenceCall(), nullptr);
    // Goes through every text item, not just the two filled above.
    for (std::size_t i = 0; i < kCallTextItemCount; ++i)
        EXPECT_TRUE(message.texts().text(static_cast<CallTextItem>(i)).empty()) << i;
    EXPECT_EQ(message.origin(), LINECALLORIGIN_INBOUND);
    EXPECT_EQ(message.reason(), LINECALLREASON_DIRECT);
}

TEST(PhoneMessage, TextSettersTakeAtMost79Characters)
{
    PhoneMessage message;
    // The longer text is refused as a whole: it is not cut to 79, and the text stored before
    // stays.
    const std::string t79(79, 'a'), t80(80, 'b');
    EXPECT_TRUE(message.texts().setCallerIDName(t79.c_str()));
    EXPECT_FALSE(message.texts().setCallerIDName(t80.c_str()));
    EXPECT_EQ(message.texts().callerIDName(), t79);
}

TEST(PhoneEventKinds, RequestCompletionsAreTheRange72To109)
{
    EXPECT_FALSE(isRequestCompletion(PhoneEventKind::Offering));
    EXPECT_TRUE(isRequestCompletion(PhoneEventKind::MakeCallDone));
    EXPECT_TRUE(isRequestCompletion(PhoneEventKind::PrepareAddToConferenceFailed));
    // The first number past the range.
    EXPECT_FALSE(isRequestCompletion(static_cast<PhoneEventKind>(110)));
    EXPECT_EQ(kindValue(PhoneEventKind::AddToConferenceDone), 98);
}

}  // namespace
