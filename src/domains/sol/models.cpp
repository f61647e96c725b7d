/*
 * Gives SignatureResponse its JSON form: a keyed record whose single field is written as
 * "signature".
 */
#include "domains/sol/models.hpp"

#include <type_traits>

#include "platform/json/record.hpp"

namespace halvek::sol {

HALVEK_JSON_RECORD(SignatureResponse, "SignatureResponse", Keyed,
                   json::field<&SignatureResponse::signature>("signature"));

void to_json(json::Json& j, const SignatureResponse& v) { j = json::write_record(v); }

}  // namespace halvek::sol
