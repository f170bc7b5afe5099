// The accounts service's answers to a sign-in action, read strictly, then judged.

#include "Fuzz.h"
#include "signin/DoubanLoginClient.h"

CORVANTA_FUZZ_HARNESS
{
    const std::optional<DoubanLoginResponse> answer = DoubanLoginResponse::decode(Fuzz::bytes(data, size));
    if (answer)
        Fuzz::refused([&] { answer->validated(); });
    return 0;
}
