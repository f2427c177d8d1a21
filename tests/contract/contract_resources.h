// What contract.exe carries as resources, for contract.rc and the cases alike; the
// host gives the simulation the same (host_test.cpp). Preprocessor lines only, as
// the resource compiler reads this too.
#pragma once

// The dialog template: an edit control and an automatic check box drawn as a push
// button, the installer's kind of option.
#define kContractDialog 200
#define kContractEdit 100
#define kContractCheckBox 101

// A resource of a named type, as the installer's payload is: 11 bytes, so that the
// module pads it, with a NUL and bytes above 0x7F among them.
#define kContractDataType "CONTRACTDATA"
#define kContractDataName "CONTRACT.BI_"
#define kContractDataBytes "SZDD\x88\xf0\x27\x33\0A\xff"
#define kContractDataSize 11
