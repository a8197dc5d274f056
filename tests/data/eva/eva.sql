-- EVA export fixture (loaded on top of the empty POS schema). Business day 2024/01/31, still running: the
-- billed checks get OPDate when a test closes the day. FileDate (creation) drives the per-cycle runs.
--
--   2401310001      01  10:00  cash 105, one plain item of 105, one invoice
--   2401310002      02  11:00  cash 300 + pay type 1 500 + pay type 2 200 with a 25-character member;
--                              plain/B/N/P items, service 100, a discount item, an IA item; two invoices, the
--                              last one voided, with a Chinese remark cut inside a character and a Chinese clerk
--   240131000003    01  12:00  voided check without items; a voided invoice of 210
--   24013100000045  03  13:00  14 characters; pay type 2 50 without member, pay type 4 -20; no invoice: the
--                              check's own remark (Chinese, cut inside a character), clerk and change time
--   2401310007      01  09:00  created in the first cycle's window, changed long after the last one
--   2401310008      01         open (no BillTime)
--   2401300009      01         a check of the day before

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, CheckAmt, Service, CashAmt,
                    PayAmt1, PayAmt2, PayAmt3, PayAmt4, VIPNo, UserID, POSID, Remark, FileDate, UpdDate) VALUES
    (NULL, '2024-01-31', '2401310001', '10:00', '', 105, 0, 105, 0, 0, 0, 0,
     '', 'U01', '01', '', '2024-01-31 10:00:00', '2024-01-31 10:00:10'),
    (NULL, '2024-01-31', '2401310002', '11:00', '', 1000, 100, 300, 500, 200, 0, 0,
     'VIP000000000000000012345', 'CASHIER_LONG', '02', '', '2024-01-31 11:00:00', '2024-01-31 11:05:00'),
    (NULL, '2024-01-31', '240131000003', '12:00', 'X', 0, 0, 0, 0, 0, 0, 0,
     'V3', 'U03', '01', '作廢', '2024-01-31 12:00:00', '2024-01-31 12:10:00'),
    (NULL, '2024-01-31', '24013100000045', '13:00', '', 30, 0, 0, 0, 50, 0, -20,
     '', 'U4', '03', 'A客訴退款折讓備註文字超過四十個位元組的長度', '2024-01-31 13:00:00', '2024-01-31 13:30:00'),
    (NULL, '2024-01-31', '2401310007', '09:05', '', 21, 0, 21, 0, 0, 0, 0,
     '', 'U01', '01', '', '2024-01-31 09:00:00', '2024-01-31 23:50:00'),
    (NULL, '2024-01-31', '2401310008', '', '', 80, 0, 80, 0, 0, 0, 0,
     '', 'U01', '01', '', '2024-01-31 10:30:00', '2024-01-31 10:30:00'),
    ('2024-01-30', '2024-01-30', '2401300009', '20:00', '', 90, 0, 90, 0, 0, 0, 0,
     '', 'U01', '01', '', '2024-01-31 10:40:00', '2024-01-31 10:40:00');

INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, ItemType, Price, Qty, Amt, RefKPType) VALUES
    ('2401310001', 'C001', '咖啡', '', 105, 1, 105, ''),
    ('2401310002', 'K001', '牛肉麵', '', 400, 1, 400, 'K'),
    ('2401310002', 'B001', '紅茶', '', 100, 1, 100, 'B'),
    ('2401310002', 'B002', '綠茶', '', 100, 2, 200, 'B2'),
    ('2401310002', 'N001', '雜項', '', 100, 1, 100, 'N'),
    ('2401310002', 'P001', '套餐', '', 200, 1, 200, 'P'),
    ('2401310002', 'DS50', '折價', '', -50, 1, -50, ''),
    ('2401310002', 'DS50', '折價', '', -50, 1, -50, ''),
    ('2401310002', 'IA01', '會員抵用', 'IA', -30, 1, -30, ''),
    ('24013100000045', 'S01', '小菜', '', 21, 1, 21, ''),
    ('2401310007', 'S01', '小菜', '', 21, 1, 21, '');

INSERT INTO INVOICE (CheckNo, InvNo, BNo, InvAmt, DelMark, UserID, Remark, UpdDate) VALUES
    ('2401310001', 'AB00000001', '', 105, '', 'U01', '', '2024-01-31 10:00:05'),
    ('2401310002', 'AB00000002', '12345678', 600, '', 'U02', 'OK', '2024-01-31 11:01:00'),
    ('2401310002', 'AB00000003', '', 400, 'X', '王小明',
     'B發票作廢備註一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十', '2024-01-31 11:04:59'),
    ('240131000003', 'AB00000004', '', 210, 'X', 'U03', '', '2024-01-31 12:10:00'),
    ('2401310007', 'AB00000007', '', 21, '', 'U01', '', '2024-01-31 09:06:00');
