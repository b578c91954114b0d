// The data model in one include.
#pragma once

#include "api/models/admin_alert.h"
#include "api/models/app_language.h"
#include "api/models/assistant_turn.h"
#include "api/models/conversation.h"
#include "api/models/json_read.h"
#include "api/models/me.h"
#include "api/models/message.h"
#include "api/models/my_storage.h"
#include "api/models/passkey_info.h"
#include "api/models/privacy_choices.h"
#include "api/models/session_info.h"
#include "api/models/user_info.h"
