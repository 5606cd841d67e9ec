/*
  The Firebird user of the taxi-gprs service on the dispatcher database, with the rights the service
  uses and no others: it reads the dispatchers' tables it shows to drivers, and writes only the rows of
  its own work (drivers on the air and at stands, offers, orders taken and made from the car, the
  counts of clients and cars, messages, complaints, poll answers, the journal, the black list). It creates, alters and drops nothing. The
  events it listens to need no grant.

  Run by SYSDBA (or the database's owner) through the server that serves the dispatcher database, with
  a password of your own in place of CHANGE-ME:

    sed 's/CHANGE-ME/the password/' /usr/share/taxi-gprs/db/service-user.sql |
      isql-fb -q -user SYSDBA -password '...' localhost:/srv/taxi/taxi.fdb

  Then SETSERVER.INI gets LOGIN=TAXI_GPRS and that password. The user belongs to the server: a second
  dispatcher database on the same server needs only the grants (run the script again; the user is kept
  and its password set anew).
*/

CREATE OR ALTER USER TAXI_GPRS PASSWORD 'CHANGE-ME';
COMMIT;

/* Read only: the map's stand names, drivers, the firm's free-ride rule, closed orders (daily reports). */
GRANT SELECT ON KARTA_MISTA TO USER TAXI_GPRS;
GRANT SELECT ON VODII TO USER TAXI_GPRS;
GRANT SELECT ON DANI_FIRMI TO USER TAXI_GPRS;
GRANT SELECT ON CLOSEZAMOVLENNIA TO USER TAXI_GPRS;

/* Cars: the count of the car's calls when an order is closed. */
GRANT SELECT, UPDATE ON DANI_AVTO TO USER TAXI_GPRS;
/* Clients: the count of rides and of free rides when an order is closed or made from the car. */
GRANT SELECT, UPDATE ON KLIENT TO USER TAXI_GPRS;
/* Orders: taken, refused, completed, and made from the car with a number of the generator. */
GRANT SELECT, INSERT, UPDATE ON ZAMOVLENNIA TO USER TAXI_GPRS;
GRANT USAGE ON SEQUENCE GENIDZAMOVL TO USER TAXI_GPRS;
/* Drivers on the air and at stands, with the terminal's mark on the car. */
GRANT SELECT, INSERT, UPDATE, DELETE ON ZADIANI_AVTO TO USER TAXI_GPRS;
/* The offer rows of the bound terminals. */
GRANT SELECT, INSERT, UPDATE, DELETE ON REFLESH_DANI_VODIY_GPRS TO USER TAXI_GPRS;
/* The black list, read at login and added to when a driver refuses too many orders. */
GRANT SELECT, INSERT ON BL_VODII TO USER TAXI_GPRS;
/* Messages read, marked read and sent between drivers; answers to polls; complaints. */
GRANT SELECT, INSERT, UPDATE ON MSG_FOR_VODIY TO USER TAXI_GPRS;
GRANT SELECT, INSERT ON OPITUVANNYA_VODIY TO USER TAXI_GPRS;
GRANT SELECT, INSERT ON SKARGA_VODYA TO USER TAXI_GPRS;
/* The journal of drivers' actions the dispatchers read. */
GRANT SELECT, INSERT ON DYA_VODIY_GPRS TO USER TAXI_GPRS;
COMMIT;
