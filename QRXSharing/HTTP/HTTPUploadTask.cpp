/*
 * Runs one upload on a client of its own and derives progress from the client's current data task
 * plus the m_answered flag, which the completion sets.
 */
#include "HTTPUploadTask.h"

#include "HTTPDataTask.h"

namespace qrx {

std::shared_ptr<HTTPUploadTask> HTTPUploadTask::start(std::shared_ptr<const RequestProtocol> request,
                                                      HTTPClient::SendCompletion completion)
{
    std::shared_ptr<HTTPUploadTask> task(new HTTPUploadTask);
    // The callback must not keep the task alive; if the caller has dropped it, only the flag is
    // skipped and the completion still runs.
    std::weak_ptr<HTTPUploadTask> weak = task;
    // The completion keeps the client (and with it the transfer's reports) until the answer is in.
    task->m_client->requestAnyStatus(std::move(request), [weak, client = task->m_client,
                                                          completion = std::move(completion)](
                                                             HTTPResult<HTTPRawResponse> result) {
        // Set before the completion runs, so that fractionCompleted() already gives 1.0 inside it.
        if (std::shared_ptr<HTTPUploadTask> running = weak.lock(); running && result)
            running->m_answered = true;
        completion(std::move(result));
    });
    return task;
}

void HTTPUploadTask::cancel()
{
    m_cancelled = true;
    if (std::shared_ptr<HTTPDataTask> transfer = m_client->dataTask())
        transfer->cancel();
}

double HTTPUploadTask::fractionCompleted() const
{
    if (m_answered)
        return 1.0;
    const std::shared_ptr<HTTPDataTask> transfer = m_client->dataTask();
    // A completed transfer without m_answered has delivered no successful answer, so it counts as
    // 0.
    if (!transfer || transfer->state() == HTTPDataTask::State::completed)
        return 0.0;
    return transfer->fractionCompleted();
}

} // namespace qrx
