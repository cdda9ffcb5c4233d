/*
 * Opens the board through the driver layer and wraps the driver calls the console makes on an open
 * link. open_board insists on exactly one matching device. It opens index 0 and then tries index
 * 1; a second success means several boards, and both handles are closed. open_board prints a
 * Portuguese message and returns 1 on failure, while open_chosen_board returns the BOARD_ codes
 * without printing. link.handle is set only after the line is configured, and close_board resets
 * it to null.
 */
#include "link/board_link.h"

#include "terminal/terminal.h"

namespace {

// The board's line: 115200 8N1, answers handed over within 2 ms.
int set_up_line(BoardLink& link, DriverHandle handle)
{
    drv_set_data_characteristics(handle, DRV_BITS_8, DRV_STOP_BITS_1, DRV_PARITY_NONE);
    drv_set_latency_timer(handle, 2);
    // Only the baud rate's status is checked. On failure the handle is closed here, so the link is
    // left without a handle.
    if (drv_set_baud_rate(handle, 115200) != DRV_OK) {
        drv_close(handle);
        return BOARD_BAUD_FAILED;
    }
    link.handle = handle;
    return BOARD_OPENED;
}

}  // namespace

int open_chosen_board(BoardLink& link, const DeviceChoice& device)
{
    DriverHandle handle = nullptr;
    if (drv_open(device, 0, &handle) != DRV_OK)
        return BOARD_NOT_FOUND;
    return set_up_line(link, handle);
}

int open_board(BoardLink& link, const DeviceChoice& choice)
{
    DriverHandle first = nullptr;
    int result = BOARD_NOT_FOUND;
    if (drv_open(choice, 0, &first) == DRV_OK) {
        DriverHandle second = nullptr;
        // A second open with the same choice tells one device from several.
        if (drv_open(choice, 1, &second) == DRV_OK) {
            drv_close(first);
            drv_close(second);
            result = BOARD_SEVERAL;
        } else {
            result = set_up_line(link, first);
        }
    }
    switch (result) {
    case BOARD_OPENED:
        return 0;
    case BOARD_NOT_FOUND:
        term_print("\n\n  Nao foi detectada nenhuma placa!!!");
        break;
    case BOARD_SEVERAL:
        term_print("\n\n  Foram detectadas mais de uma placa!!!");
        break;
    default:
        term_print("\n\n  Nao conseguiu mudar Baudrate!!!");
        break;
    }
    return 1;
}

void close_board(BoardLink& link)
{
    drv_close(link.handle);
    link.handle = nullptr;
}

DriverStatus board_write(BoardLink& link, const void* bytes, std::uint32_t count)
{
    std::uint32_t written = 0;
    // The count actually written is dropped; callers see only the status.
    return drv_write(link.handle, bytes, count, &written);
}

DriverStatus board_read(BoardLink& link, void* buffer, std::uint32_t count, std::uint32_t* read)
{
    *read = 0;
    return drv_read(link.handle, buffer, count, read);
}

DriverStatus board_queued(BoardLink& link, std::uint32_t* rx_queue)
{
    std::uint32_t tx_queue = 0;
    std::uint32_t event_status = 0;
    *rx_queue = 0;
    return drv_get_status(link.handle, rx_queue, &tx_queue, &event_status);
}

void board_purge_rx(BoardLink& link)
{
    drv_purge(link.handle, DRV_PURGE_RX);
}

void board_set_timeouts(BoardLink& link, std::uint32_t read_ms, std::uint32_t write_ms)
{
    drv_set_timeouts(link.handle, read_ms, write_ms);
}

DriverStatus board_wait(BoardLink& link, std::intptr_t key_wait, std::uint32_t max_ms)
{
    return drv_wait_readable(link.handle, key_wait, max_ms);
}
