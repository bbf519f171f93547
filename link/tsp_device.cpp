/*
 * Holds the code that destroys the owned connection here, where TspConnection is complete; the
 * header only forward-declares it.
 */
#include "link/tsp_device.h"

#include "port/tsp_connection.h"

TspDevice::TspDevice(TspConnection* connection, PhoneEventSink* line)
    : connection_(connection),
      line_(line)
{
}

TspDevice::~TspDevice() = default;

void TspDevice::setConnection(TspConnection* connection)
{
    connection_.reset(connection);
}

void TspDevice::destroyConnection()
{
    connection_.reset();
}
