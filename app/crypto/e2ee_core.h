// The end-to-end toolbox in one include: labelled encoding, primitives, the two key types, message
// sealing, HPKE and the human-readable codes. Each concept has its own header for code that needs
// only one of them.
#pragma once

#include "crypto/aead.h"
#include "crypto/base64.h"
#include "crypto/bounds.h"
#include "crypto/bytes.h"
#include "crypto/codes.h"
#include "crypto/derived_keys.h"
#include "crypto/encode_fields.h"
#include "crypto/errors.h"
#include "crypto/hpke.h"
#include "crypto/keys.h"
#include "crypto/primitives.h"
