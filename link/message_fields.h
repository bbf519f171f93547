#pragma once

#include <cstddef>

class PhoneMessage;

// Reading the parts of one line from the telephone. Every line is untrusted:
// these never read past its terminator.

// Whether `token` stands in the line at `offset` (0-based).
bool tokenAt(const char* line, std::size_t offset, const char* token);

// The call reference from the fourth character: leading white space, an
// optional sign, then digits up to the first non-digit (no digits give 0).
// A number too large for a call reference gives -1.
int messageReference(const char* line);

// Whether one of the party field tokens OAD, OPN, RAD, RPN follows the
// one-digit reference (at the fifth character).
bool partyFieldAfterReference(const char* line);

// Resets the record and reads the party fields (DAD, CIF, CPN, OAD, OPN, RAD,
// RPN) into it; a line of 256 characters or more gives no fields.
void readPartyFields(const char* line, PhoneMessage& record);

// Reads DAD, CPN, OAD, OPN into the connected party, without a reset, so that
// OAD overrides DAD and OPN overrides CPN.
void readConnectedFields(const char* line, PhoneMessage& record);
